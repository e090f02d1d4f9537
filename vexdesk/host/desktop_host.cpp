#include "desktop_host.hpp"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QStandardPaths>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>

#include "bridge.hpp"
#include "context_thread.hpp"
#include "display_check.hpp"
#include "home_page.hpp"
#include "origins.hpp"
#include "scene_graph.hpp"
#include "scheme_handlers.hpp"
#include "window_fit.hpp"

namespace host {

namespace {

// Qt's web channel client plus a starter the page module calls once its document exists; only
// a document of the page's own origin gets them. The starter first tells the host that a new
// document is there.
QString bridge_script() {
  QFile file(":/qtwebchannel/qwebchannel.js");
  QString source = QStringLiteral("if (location.origin === \"%1\") {\n").arg(kPageOrigin);
  if (file.open(QIODevice::ReadOnly)) source += QString::fromUtf8(file.readAll());
  source += QStringLiteral(
      "\n;(function () {\n"
      "  let started = null;\n"
      "  window.__vexdeskBridge = function () {\n"
      "    if (!started) started = new Promise(function (resolve) {\n"
      "      new QWebChannel(qt.webChannelTransport, function (channel) {\n"
      "        channel.objects.host.documentCreated();\n"
      "        resolve(channel.objects.host);\n"
      "      });\n"
      "    });\n"
      "    return started;\n"
      "  };\n"
      "})();\n"
      "}\n");
  return source;
}

// Lets threads emit through the bridge exactly while it lives.
class HubRegistration {
 public:
  HubRegistration(std::shared_ptr<EmitHub> hub, Bridge* bridge) : hub_(std::move(hub)) {
    std::lock_guard lock(hub_->mutex);
    hub_->bridge = bridge;
  }
  ~HubRegistration() {
    std::lock_guard lock(hub_->mutex);
    hub_->bridge = nullptr;
  }
  HubRegistration(const HubRegistration&) = delete;
  HubRegistration& operator=(const HubRegistration&) = delete;

 private:
  std::shared_ptr<EmitHub> hub_;
};

// The web engine prints its context (GL type, init parameters, ...) on every start; that is for
// whoever debugs Qt, so it stays off unless the user set logging rules of their own.
constexpr const char* kQuietEngineContext = "qt.webenginecontext.info=false";
constexpr const char* kUserLoggingFile = "QtProject/qtlogging.ini";

void quiet_engine_context() {
  if (!qEnvironmentVariableIsEmpty("QT_LOGGING_RULES")) return;
  if (!qEnvironmentVariableIsEmpty("QT_LOGGING_CONF")) return;
  if (!QStandardPaths::locate(QStandardPaths::GenericConfigLocation, kUserLoggingFile).isEmpty()) {
    return;
  }
  QLoggingCategory::setFilterRules(kQuietEngineContext);
}

}  // namespace

QIcon icon_of(const WindowIcon& icon) {
  if (icon.rgba.size() != static_cast<size_t>(icon.width) * icon.height * 4) return {};
  const QImage image(icon.rgba.data(), icon.width, icon.height, icon.width * 4,
                     QImage::Format_RGBA8888);
  return QIcon(QPixmap::fromImage(image.copy()));
}

Emitter AppHandle::emitter() const {
  return [hub = shared_->hub](const std::string& event, const std::string& payload) {
    std::lock_guard lock(hub->mutex);
    Bridge* bridge = hub->bridge;
    if (bridge == nullptr) return;
    QMetaObject::invokeMethod(
        bridge, [bridge, event, payload] { bridge->emit_event(event, payload); },
        Qt::QueuedConnection);
  };
}

int run(HostBuilder builder, AppContext built, int& argc, char** argv) {
  quiet_engine_context();
  register_schemes();
  QApplication app(argc, argv);
  release_display_check();
  choose_scene_graph();
  auto context = std::make_shared<const AppContext>(std::move(built));
  QApplication::setApplicationName(QString::fromStdString(context->package.name));
  QApplication::setApplicationVersion(QString::fromStdString(context->package.version.text()));
  QApplication::setWindowIcon(icon_of(context->icon));

  auto shared = std::make_shared<detail::AppShared>();
  shared->context = context;
  shared->hub = std::make_shared<EmitHub>();
  const AppHandle handle(shared);

  QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
  PageSchemeHandler page_handler(context);
  AssetSchemeHandler asset_handler(context->security.asset_scope_folder);
  profile->installUrlSchemeHandler(kPageScheme, &page_handler);
  profile->installUrlSchemeHandler(kAssetScheme, &asset_handler);

  QWebChannel channel;
  const WindowConfig& config = context->window;
  QMainWindow window;
  window.setObjectName(QString::fromStdString(config.label));
  window.setWindowTitle(QString::fromStdString(config.title));
  auto* view = new QWebEngineView(&window);
  view->setPage(new HomePage(profile, view));
  window.setCentralWidget(view);
  WindowFit fit(window, *view, config);
  fit.fit();
  shared->main_window = &window;

  QWebEngineScript script;
  script.setName("vexdesk-bridge");
  script.setSourceCode(bridge_script());
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  view->page()->scripts().insert(script);

  Bridge bridge(handle, builder.invoke_handler, std::move(builder.network_commands), view->page());
  channel.registerObject("host", &bridge);
  view->page()->setWebChannel(&channel);
  const HubRegistration registration(shared->hub, &bridge);
  // Children end with the event loop.
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &bridge,
                   [&bridge] { bridge.kill_children(); });

  window.show();
  if (builder.setup) {
    if (const auto error = builder.setup(handle)) {
      std::fprintf(stderr, "%s%s\n", kSetupFailed, error->c_str());
      std::fflush(stderr);
      return kFatalExitCode;
    }
  }
  if (builder.instance && builder.on_second_start) {
    serve_wakeups(*builder.instance, &window,
                  [&builder, handle] { builder.on_second_start(handle); });
  }
  // Again with the menu bar that the setup hook may have added.
  fit.fit();
  view->load(QUrl(QString(kPageOrigin) + "/" + QString::fromStdString(config.url)));

  const int code = QApplication::exec();
  // Lookups may wait on the network for many seconds, more of them queued behind those that
  // run; no page is left for their answers. So the process ends here, its children already
  // ended with the event loop, instead of in the teardown that would wait for them.
  bridge.wait_for_local_commands();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace host
