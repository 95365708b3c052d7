// Linux: inotify on the file's folder, read through Asio on the server's
// thread. The folder is watched, not the file, so that a file replaced by a
// rename (as the password file is written) or created later is seen too.
#include <sys/inotify.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>

#include <cstring>
#include <filesystem>

#include "file_watch.h"

namespace kolven::web {

namespace {

constexpr std::uint32_t kFolderEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t kWatchEnded = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

}  // namespace

struct FileWatch::Impl : std::enable_shared_from_this<FileWatch::Impl> {
  explicit Impl(boost::asio::io_context& io) : descriptor(io) {}

  void Wait() {
    descriptor.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                          [self = shared_from_this()](boost::system::error_code ec) {
                            if (!ec) self->ReadEvents();
                          });
  }

  void ReadEvents() {
    bool named = false;
    bool ended = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(descriptor.native_handle(), buffer, sizeof buffer);
      if (n <= 0) break;  // all read (EAGAIN)
      for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(n);) {
        inotify_event event;
        std::memcpy(&event, buffer + at, sizeof event);
        const char* eventName = buffer + at + sizeof event;
        if ((event.mask & kWatchEnded) != 0) ended = true;
        if ((event.mask & IN_Q_OVERFLOW) != 0 || (event.len > 0 && name == eventName)) named = true;
        at += sizeof event + event.len;
      }
    }
    if (ended) {
      boost::system::error_code ignored;
      descriptor.close(ignored);
      changed(false);
      return;
    }
    if (named) changed(true);
    Wait();
  }

  boost::asio::posix::stream_descriptor descriptor;
  std::string name;  // the file's name in its folder
  std::function<void(bool)> changed;
};

FileWatch::FileWatch(boost::asio::io_context& io) : impl_(std::make_shared<Impl>(io)) {}
FileWatch::~FileWatch() { Stop(); }

bool FileWatch::Start(const std::string& path, std::function<void(bool)> changed) {
  const std::filesystem::path file(path);
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return false;
  if (::inotify_add_watch(fd, folder.c_str(), kFolderEvents) < 0) {
    ::close(fd);
    return false;
  }
  impl_->descriptor.assign(fd);
  impl_->name = file.filename().string();
  impl_->changed = std::move(changed);
  impl_->Wait();
  return true;
}

void FileWatch::Stop() {
  boost::system::error_code ignored;
  impl_->descriptor.close(ignored);
}

}  // namespace kolven::web
