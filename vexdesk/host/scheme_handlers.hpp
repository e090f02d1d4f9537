// Answers the web view's requests for the page (from the embedded assets) and for local files
// of the asset protocol.
#pragma once

#include <QWebEngineUrlSchemeHandler>
#include <memory>
#include <string>

#include "app_context.hpp"

namespace host {

// Registers the host's schemes with Qt; must run before the application object exists.
void register_schemes();

class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  explicit PageSchemeHandler(std::shared_ptr<const AppContext> context, QObject* parent = nullptr);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  std::shared_ptr<const AppContext> context_;
  std::string policy_;
};

class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  explicit AssetSchemeHandler(std::string scope_folder, QObject* parent = nullptr);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  std::string scope_folder_;
};

}  // namespace host
