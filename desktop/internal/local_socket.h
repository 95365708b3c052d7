// Small POSIX helpers for local (AF_UNIX) stream sockets with bounded waits,
// and for the private per-user folders they live in (sends and waits that end
// at a deadline are deadline_io's). Used by the program
// launcher and the window directory.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolven::local {

using Clock = std::chrono::steady_clock;

// Makes sure `path` is a private folder of this user: created (mode 0700) when
// missing, else it must be a real folder (no symbolic link) owned by this user
// with no group or other permissions. False with `error` set otherwise.
bool EnsurePrivateFolder(const std::string& path, std::string& error);

// The same checks on a folder that must exist already; nothing is created.
bool IsPrivateFolder(const std::string& path, std::string& error);

// True when `path` itself (not what a symbolic link names) is a socket owned
// by this user.
bool IsOwnSocket(const std::string& path);

// A folder of this user under the shared temporary folder, named
// `<prefix>-<user id>`, for a user without a home folder.
std::string UserTempFolder(std::string_view prefix);

// The longest path a local socket can have.
std::size_t MaxSocketPath();

// Connects to the socket at `path` until `deadline`. Returns the descriptor
// (non-blocking, close-on-exec; the caller closes it) or -1 with errno set:
// ECONNREFUSED for a socket nobody listens on (stale), ENOENT, ETIMEDOUT.
int Connect(const std::string& path, Clock::time_point deadline);

// Creates a listening socket at `path` (which must not exist). Returns the
// descriptor (non-blocking, close-on-exec) or -1 with errno set.
int Listen(const std::string& path);

// True when the peer of a connected socket runs as this process's user.
bool PeerIsSameUser(int fd);

// Reads one line (without its '\n') of at most `maxBytes` until `deadline`.
// nullopt on error, time-out, end of stream before '\n', or a longer line.
std::optional<std::string> ReadLine(int fd, std::size_t maxBytes, Clock::time_point deadline);

// One peer's answer to AskEach.
struct Answer {
  std::string line;    // without its '\n'; empty when no whole line came in time
  bool stale = false;  // nobody listens on the socket
};

// Connects to every socket in `paths`, sends `request` to each whose peer
// runs as this user and reads one line from each, all at once and bounded by
// one deadline. A line longer than `maxBytes` counts as none. One answer per
// path, in the same order.
std::vector<Answer> AskEach(const std::vector<std::string>& paths, std::string_view request, std::size_t maxBytes,
                            Clock::time_point deadline);

}  // namespace kolven::local
