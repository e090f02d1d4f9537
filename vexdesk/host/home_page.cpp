#include "home_page.hpp"

#include "origins.hpp"

namespace host {

std::string origin_of(const QUrl& url) {
  std::string origin = url.scheme().toStdString() + "://" + url.host().toStdString();
  if (url.port() != -1) origin += ":" + std::to_string(url.port());
  return origin;
}

bool HomePage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
  return !isMainFrame || origin_of(url) == kPageOrigin;
}

}  // namespace host
