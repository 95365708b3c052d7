// The watch of the password file's folder, on an io_context of the test's
// thread: each way of changing the file calls, and a folder that goes ends
// the watch.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <fstream>

#include "file_watch.h"
#include "private_file.h"
#include "web_child.h"

namespace kolven::web {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kBound = 30s;  // a bound on each wait, never a pause

class Watched : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folders_.dir.empty());
    folder_ = folders_.dir + "/watched";
    fs::create_directory(folder_);
    file_ = folder_ + "/KolvenWeb.pass";
    ASSERT_TRUE(watch_.Start(file_, [this](bool watching) { (watching ? calls_ : ends_)++; }));
  }

  // Runs the io_context until the count passes `before`.
  bool CalledAfter(const int& count, int before) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (count == before && std::chrono::steady_clock::now() < deadline) io_.run_one_until(deadline);
    return count > before;
  }

  test::WebFolders folders_;
  std::string folder_, file_;
  boost::asio::io_context io_;
  FileWatch watch_{io_};
  int calls_ = 0;
  int ends_ = 0;
};

TEST_F(Watched, EachWayOfChangingTheFileCalls) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
  };
  const Case cases[] = {
      {"created as the program writes it (a rename)",
       [](const std::string& path) {
         std::string error;
         ASSERT_TRUE(WritePrivateFile(path, "first\n", error)) << error;
       }},
      {"written in place", [](const std::string& path) { std::ofstream(path, std::ios::trunc) << "second\n"; }},
      {"replaced",
       [](const std::string& path) {
         std::string error;
         ASSERT_TRUE(WritePrivateFile(path, "third\n", error)) << error;
       }},
      {"removed", [](const std::string& path) { fs::remove(path); }},
  };
  for (const Case& c : cases) {
    const int before = calls_;
    c.change(file_);
    EXPECT_TRUE(CalledAfter(calls_, before)) << c.what;
  }
  EXPECT_EQ(ends_, 0);
}

TEST_F(Watched, AFolderThatGoesEndsTheWatch) {
  fs::remove_all(folder_);
  EXPECT_TRUE(CalledAfter(ends_, 0));
  EXPECT_EQ(ends_, 1);
}

TEST(FileWatch, AFolderThatIsNotThereCannotBeWatched) {
  boost::asio::io_context io;
  FileWatch watch(io);
  EXPECT_FALSE(watch.Start("/nonexistent-kolven-folder/KolvenWeb.pass", [](bool) {}));
}

}  // namespace
}  // namespace kolven::web
