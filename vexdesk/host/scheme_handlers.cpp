#include "scheme_handlers.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QMimeDatabase>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <filesystem>

#include "asset_scope.hpp"
#include "content_policy.hpp"
#include "origins.hpp"

namespace host {

namespace {

QByteArray mime_for(const QString& file_name) {
  const QString suffix = file_name.section('.', -1).toLower();
  // Module scripts need a script type; the shared MIME data calls .mjs something else.
  if (suffix == "js" || suffix == "mjs") return "text/javascript";
  if (suffix == "html" || suffix == "htm") return "text/html";
  if (suffix == "css") return "text/css";
  if (suffix == "woff2") return "font/woff2";
  if (suffix == "ttf") return "font/ttf";
  const QMimeType type = QMimeDatabase().mimeTypeForFile(file_name, QMimeDatabase::MatchExtension);
  return type.isValid() ? type.name().toUtf8() : QByteArray("application/octet-stream");
}

void reply_with(QWebEngineUrlRequestJob* job, const QByteArray& mime, QByteArray body) {
  auto* buffer = new QBuffer(job);
  buffer->setData(std::move(body));
  buffer->open(QIODevice::ReadOnly);
  job->reply(mime, buffer);
}

void register_scheme(const char* name) {
  QWebEngineUrlScheme scheme(name);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

}  // namespace

void register_schemes() {
  register_scheme(kPageScheme);
  register_scheme(kAssetScheme);
}

PageSchemeHandler::PageSchemeHandler(std::shared_ptr<const AppContext> context, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent),
      context_(std::move(context)),
      policy_(policy_with_script_hash(context_->security.content_security_policy,
                                      context_->assets.script_hash)) {}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const std::string key = request_key(job->requestUrl().path(QUrl::FullyDecoded).toStdString());
  const auto found = find_asset_key(context_->assets, key);
  if (!found) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // Decoded for this request only; the program keeps no decoded copy.
  auto body = brotli_decode(context_->assets.table.find(*found)->second);
  if (!body) {
    job->fail(QWebEngineUrlRequestJob::RequestFailed);
    return;
  }
  if (is_html_key(*found)) body = with_policy_meta(*body, policy_);
  reply_with(job, mime_for(QString::fromStdString(*found)),
             QByteArray(body->data(), static_cast<qsizetype>(body->size())));
}

AssetSchemeHandler::AssetSchemeHandler(std::string scope_folder, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), scope_folder_(std::move(scope_folder)) {}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  // The file path is the one path component after the origin.
  const std::string requested = job->requestUrl().path(QUrl::FullyDecoded).mid(1).toStdString();
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  const auto path = ec ? std::nullopt : resolve_in_scope(requested, cwd, scope_folder_);
  if (!path) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  // Opened by the path's own bytes: a folder name that is not UTF-8 would not survive a QString.
  const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // Never read whole here: the web engine reads the file in parts on a thread of its own, so a
  // file of any size neither fills memory nor holds the window.
  auto* file = new QFile(job);
  if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    delete file;
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  job->reply(mime_for(QString::fromStdString(path->filename().string())), file);
}

}  // namespace host
