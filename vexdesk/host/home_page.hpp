// The web page of the window: it stays on the application's own origin.
#pragma once

#include <QWebEnginePage>
#include <string>

namespace host {

// "scheme://host[:port]" of `url`.
std::string origin_of(const QUrl& url);

// Refuses every main-frame navigation that leaves the page's own origin, so no other document
// ever sits where the bridge is.
class HomePage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
};

}  // namespace host
