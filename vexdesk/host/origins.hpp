// The host's own local origins: the page, the local-file asset protocol and the page bridge.
// Written once here so that the content security policy names them exactly as served.
#pragma once

namespace host {

inline constexpr const char* kPageScheme = "vexdesk";
inline constexpr const char* kPageOrigin = "vexdesk://localhost";
inline constexpr const char* kAssetScheme = "asset";
inline constexpr const char* kAssetOrigin = "asset://localhost";
// The bridge travels over Qt's web channel transport, not the network; the origin names it in
// the policy so that nothing else may be fetched from the page.
inline constexpr const char* kIpcScheme = "ipc";
inline constexpr const char* kIpcOrigin = "ipc://localhost";

}  // namespace host
