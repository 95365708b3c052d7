// Tells the server's thread when a file may have changed, where the system
// reports changes: the server then needs no timer to look at it.
#pragma once

#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>
#include <string>

namespace kolven::web {

class FileWatch {
 public:
  explicit FileWatch(boost::asio::io_context& io);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Calls `changed(true)` on the io_context's thread soon after `path` was
  // created, written, replaced or removed (and now and then when it was
  // not). `changed(false)` says that the watch ended (its folder went):
  // nothing is called after it. False when this system cannot watch `path`.
  bool Start(const std::string& path, std::function<void(bool watching)> changed);
  void Stop();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace kolven::web
