// The yardstick of desk_startup.mjs: Qt WebEngine's own start, a window of vexdesk's size
// showing a trivial page served from memory by a scheme handler, and nothing else.
#include <QApplication>
#include <QBuffer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

namespace {

constexpr char kScheme[] = "bare";
constexpr char kPage[] =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>Bare</title></head>"
    "<body><p>Qt WebEngine</p></body></html>";

class PageHandler : public QWebEngineUrlSchemeHandler {
 public:
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    auto* buffer = new QBuffer(job);
    buffer->setData(QByteArray(kPage));
    buffer->open(QIODevice::ReadOnly);
    job->reply("text/html", buffer);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QWebEngineUrlScheme scheme(kScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
  QApplication app(argc, argv);
  PageHandler handler;
  QWebEngineProfile::defaultProfile()->installUrlSchemeHandler(kScheme, &handler);
  QWebEngineView view;
  view.resize(800, 980);
  view.show();
  view.load(QUrl(QStringLiteral("bare://localhost/index.html")));
  return QApplication::exec();
}
