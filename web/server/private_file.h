// Files only their owner may read (the password hash), written whole or not
// at all.
#pragma once

#include <optional>
#include <string>

namespace kolven::web {

// Writes `content` to `path` readable and writable by the owner alone (0600
// on POSIX), through a private temporary file renamed over the old one; the
// folder is created (0700) when missing. False with `error` set on failure;
// the old file is then unchanged.
bool WritePrivateFile(const std::string& path, const std::string& content, std::string& error);

// The first `maxBytes` of the file, or nothing when it cannot be read
// (missing included).
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxBytes);

// A stamp that changes whenever the file is replaced (size, time, inode);
// empty when the file is missing.
std::string FileStamp(const std::string& path);

}  // namespace kolven::web
