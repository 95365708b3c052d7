// The settings file on Windows: the replace keeps the old file whole when a
// write fails at any stage, a read-only file is refused, and writers of one
// file in parallel lose none of each other's keys (the lock).
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "ini_file.h"

namespace kolven {
namespace {

namespace fs = std::filesystem;

class WinIniFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kolven-ini-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = (dir / "KolvenUtl.ini").string();
  }
  void TearDown() override {
    IniFile::SetWriteHookForTesting({});
    IniFile::SetLockHookForTesting({});
    ::SetFileAttributesW(fs::path(path).wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string Content() const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void Put(const std::string& content) const { std::ofstream(path, std::ios::binary) << content; }
  // Files in the folder other than the settings file and its lock file.
  int Strays() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename() != "KolvenUtl.ini" && e.path().filename() != "KolvenUtl.ini.lock") ++n;
    return n;
  }
  fs::path dir;
  std::string path;
};

TEST_F(WinIniFile, AWriteCreatesTheFileAndKeepsEveryOtherLineByteForByte) {
  IniFile ini(path);
  EXPECT_EQ(ini.ReadInteger("Form", "Left", -1), -1);
  ASSERT_TRUE(ini.WriteInteger("Form", "Left", 12)) << ini.LastError();
  EXPECT_EQ(IniFile(path).ReadInteger("Form", "Left", -1), 12);

  const std::string old = "; kept\r\n[Form]\r\nLeft=1\r\nTop = 2\r\n[Other]\nKey=x\n";
  Put(old);
  ASSERT_TRUE(ini.WriteInteger("Form", "Left", 300)) << ini.LastError();
  EXPECT_EQ(Content(), "; kept\r\n[Form]\r\nLeft=300\r\nTop = 2\r\n[Other]\nKey=x\n");
  EXPECT_EQ(Strays(), 0);
}

TEST_F(WinIniFile, AFailedWriteAtEveryStageKeepsTheOldFileAndLeavesNothingBehind) {
  const std::string old = "[Form]\r\nLeft=1\r\n";
  for (auto stage : {IniFile::WriteStage::TempCreated, IniFile::WriteStage::TempHalfWritten,
                     IniFile::WriteStage::TempWritten, IniFile::WriteStage::TempSynced}) {
    Put(old);
    IniFile::SetWriteHookForTesting([stage](IniFile::WriteStage at) { return at != stage; });
    IniFile ini(path);
    EXPECT_FALSE(ini.WriteInteger("Form", "Left", 2)) << static_cast<int>(stage);
    EXPECT_FALSE(ini.LastError().empty());
    EXPECT_EQ(Content(), old) << static_cast<int>(stage);
    EXPECT_EQ(Strays(), 0) << static_cast<int>(stage);
  }
}

TEST_F(WinIniFile, AReadOnlyFileIsRefusedAndKept) {
  const std::string old = "[Form]\r\nLeft=1\r\n";
  Put(old);
  ASSERT_TRUE(::SetFileAttributesW(fs::path(path).wstring().c_str(), FILE_ATTRIBUTE_READONLY));
  IniFile ini(path);
  EXPECT_FALSE(ini.WriteInteger("Form", "Left", 2));
  EXPECT_NE(ini.LastError().find("KolvenUtl.ini"), std::string::npos) << ini.LastError();
  EXPECT_EQ(Content(), old);
}

// Each write reads, changes and replaces the whole file: without the lock
// two writers at once lose each other's keys.
TEST_F(WinIniFile, ParallelWritersOfOneFileLoseNoKey) {
  constexpr int kKeys = 40;
  auto writer = [&](const std::string& section) {
    IniFile ini(path);
    for (int i = 0; i < kKeys; ++i)
      EXPECT_TRUE(ini.WriteInteger(section, "Key" + std::to_string(i), i)) << ini.LastError();
  };
  std::thread a(writer, "A");
  std::thread b(writer, "B");
  a.join();
  b.join();
  const IniFile ini(path);
  for (int i = 0; i < kKeys; ++i) {
    EXPECT_EQ(ini.ReadInteger("A", "Key" + std::to_string(i), -1), i);
    EXPECT_EQ(ini.ReadInteger("B", "Key" + std::to_string(i), -1), i);
  }
}

// Contention is waited out; a file system without locks is written at once.
TEST_F(WinIniFile, ALockThatIsBusyIsWaitedForAndAMissingOneIsNoObstacle) {
  int attempts = 0;
  IniFile::SetLockHookForTesting([&] { return ++attempts < 5 ? EWOULDBLOCK : 0; });
  IniFile ini(path);
  ASSERT_TRUE(ini.WriteInteger("Form", "Left", 7)) << ini.LastError();
  EXPECT_EQ(attempts, 5);

  attempts = 0;
  IniFile::SetLockHookForTesting([&] {
    ++attempts;
    return ENOLCK;
  });
  ASSERT_TRUE(ini.WriteInteger("Form", "Left", 8)) << ini.LastError();
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(ini.ReadInteger("Form", "Left", -1), 8);
}

}  // namespace
}  // namespace kolven
