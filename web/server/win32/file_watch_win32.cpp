// Windows: no watch; the server looks at the file on a timer.
#include "file_watch.h"

namespace kolven::web {

struct FileWatch::Impl {};

FileWatch::FileWatch(boost::asio::io_context&) {}
FileWatch::~FileWatch() = default;

bool FileWatch::Start(const std::string&, std::function<void(bool)>) { return false; }
void FileWatch::Stop() {}

}  // namespace kolven::web
