/*
 * Keeps asset requests inside one folder. The folder and the request are both made canonical,
 * which follows links and removes "..". The request must then name a regular file whose path
 * components begin with all of the folder's and go at least one further. An empty request, an
 * embedded NUL or any filesystem error gives nullopt.
 */
#include "asset_scope.hpp"

namespace host {

std::optional<std::filesystem::path> resolve_in_scope(const std::string& requested,
                                                      const std::filesystem::path& cwd,
                                                      const std::string& folder) {
  if (requested.empty() || requested.find('\0') != std::string::npos) return std::nullopt;
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::canonical(cwd / folder, ec);
  if (ec) return std::nullopt;
  std::filesystem::path path(requested);
  if (path.is_relative()) path = cwd / path;
  const std::filesystem::path real = std::filesystem::canonical(path, ec);
  if (ec || !std::filesystem::is_regular_file(real, ec)) return std::nullopt;
  // Compare whole components: "screenshot2/x" is not below "screenshot".
  auto r = root.begin();
  auto p = real.begin();
  for (; r != root.end(); ++r, ++p) {
    if (p == real.end() || *r != *p) return std::nullopt;
  }
  if (p == real.end()) return std::nullopt;
  return real;
}

}  // namespace host
