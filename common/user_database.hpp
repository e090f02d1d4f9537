// Entries of the user and group databases, whatever their size: the reentrant calls are given a
// buffer that grows while it is too small.
#pragma once

#include <pwd.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <vector>

namespace common {

inline constexpr std::size_t kFirstEntryBuffer = 1024;
inline constexpr std::size_t kLargestEntryBuffer = std::size_t{1} << 24;

// Runs a getpwuid_r-like `call(&entry, buffer, size, &found)` with a buffer that grows while it
// is too small; the entry found (its strings in `buffer`), or null.
template <class Entry, class Call>
Entry* look_up(Entry& entry, std::vector<char>& buffer, Call call) {
  Entry* found = nullptr;
  for (buffer.resize(kFirstEntryBuffer); buffer.size() <= kLargestEntryBuffer;
       buffer.resize(buffer.size() * 2)) {
    const int rc = call(&entry, buffer.data(), buffer.size(), &found);
    if (rc != ERANGE) return rc == 0 ? found : nullptr;
  }
  return nullptr;
}

// The user database's entry of `uid`, its strings in `buffer`; null when it has none.
inline passwd* user_entry(uid_t uid, passwd& entry, std::vector<char>& buffer) {
  return look_up(entry, buffer, [uid](auto... a) { return ::getpwuid_r(uid, a...); });
}

}  // namespace common
