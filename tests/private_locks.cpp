// Linked into every test program: the serial lock files (UUCP style) of a
// test program and of the programs it starts go to a folder of their own,
// so tests running side by side never see each other's locks for a
// pseudo-terminal number that the kernel has handed on. A test that wants
// a particular folder sets KOLVEN_LOCK_DIR itself.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class PrivateLockFolder {
 public:
  PrivateLockFolder() {
    const char* set = std::getenv("KOLVEN_LOCK_DIR");
    if (set && *set) return;  // given by the test or by the parent test program
    std::string pattern = (std::filesystem::temp_directory_path() / "kolven-locks-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    owner_ = ::getpid();
    ::setenv("KOLVEN_LOCK_DIR", path_.c_str(), 1);
  }
  ~PrivateLockFolder() {
    if (path_.empty() || ::getpid() != owner_) return;  // not in a forked child
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

 private:
  std::string path_;
  pid_t owner_ = 0;
};

const PrivateLockFolder folder;

}  // namespace
