/*
 * Writes, reads and stamps small files through POSIX calls. A write goes to a temporary file that
 * takes the target's name only once it is complete, so a reader opening the path finds the old
 * content or the new, not a part. Failures come back as return values, with errno's text where the
 * caller asked for it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "private_file.h"
#include "unique_fd.h"

namespace kolven::web {

bool WritePrivateFile(const std::string& path, const std::string& content, std::string& error) {
  const std::filesystem::path target(path);
  std::error_code ec;
  if (target.has_parent_path() && !std::filesystem::exists(target.parent_path(), ec)) {
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) {
      error = ec.message();
      return false;
    }
    ::chmod(target.parent_path().c_str(), 0700);
  }
  // Beside the target, so that the rename stays within one folder.
  const std::string temp = path + ".new";
  ::unlink(temp.c_str());  // a leftover of a crash; O_EXCL below makes sure the file is ours
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) {
    error = std::strerror(errno);
    return false;
  }
  // write may take fewer bytes than offered, so the loop goes on from `done`.
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Read before unlink, which may overwrite errno.
      error = std::strerror(errno);
      ::unlink(temp.c_str());
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // The order matters: content is flushed before the rename gives it the real name.
  if (::fchmod(fd.get(), 0600) != 0 || ::fsync(fd.get()) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    error = std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxBytes) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string content(maxBytes, '\0');
  std::size_t done = 0;
  while (done < maxBytes) {
    const ssize_t n = ::read(fd.get(), content.data() + done, maxBytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    // End of file before maxBytes: the content is cut to what was read.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  content.resize(done);
  return content;
}

std::string FileStamp(const std::string& path) {
  struct stat st {};
  // Any failure of stat gives the empty stamp, not only a missing file.
  if (::stat(path.c_str(), &st) != 0) return {};
  return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace kolven::web
