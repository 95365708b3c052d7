/*
 * Exercises IniFile on real files in a temporary folder: what it reads from untidy text, which
 * bytes a write changes, and what is on disk after a write that is refused, fails or is killed. A
 * test puts raw bytes down with WriteAll, acts through IniFile and mostly compares the whole file
 * through ReadAll, so that a change outside the intended value shows up. The write and lock hooks
 * are static, shared by all instances in the process, so the fixture clears them after each test.
 * Work that must be killed, lose its privileges or run under a resource limit is done in a child
 * process, and the parent then inspects the file.
 */
#include "ini_file.h"

#include "test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <random>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kolven {
namespace {

using test::ReadAll;
using test::RunInChild;
using test::WriteAll;

// A string literal with embedded zero bytes, without its terminator.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
  // N counts the terminator, so N - 1 leaves the literal's own bytes. Passing the length matters:
  // from a bare pointer std::string would stop at the first zero byte.
  return std::string(literal, N - 1);
}

class IniFileTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp skips the test body, so no test runs without its folder.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  void TearDown() override {
    // Hooks capture locals of the test by reference; one left in place would be called by a later
    // test after those locals are gone.
    IniFile::SetWriteHookForTesting({});
    IniFile::SetLockHookForTesting({});
  }
  std::string Path(const char* name = "KolvenUtl.INI") const { return dir_.filePath(name).toStdString(); }
  // Files in the folder other than the settings file (left-over temporaries).
  int StrayFiles() const {
    // The settings file itself must exist, or the result is one too low. QDir::Hidden makes
    // temporaries with a leading dot count as well.
    return static_cast<int>(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size()) - 1;
  }
  QTemporaryDir dir_;
};

// One file content and one lookup in it. An expected value of -1 means that the lookup falls back
// to the default.
struct ReadCase {
  const char* name;
  std::string content;
  const char* section;
  const char* key;
  std::int32_t expected;
};

TEST_F(IniFileTest, ReadsIntegersFromHandEditedFiles) {
  // Ten bytes over the limit, so the line is too long even before "WinLeft=" is put in front.
  const std::string longLine(IniFile::kMaxLineBytes + 10, 'x');
  // 2147483648 is one above the largest 32-bit value and gives the default instead of wrapping
  // round, while -2147483648 still fits. A lookup ends with the first matching section, even if a
  // later one of the same name has the key. One matching pair of quotes is taken off, but blanks
  // inside it stay and spoil the number.
  const ReadCase cases[] = {
      {"plain", "[General]\nWinLeft=120\n", "General", "WinLeft", 120},
      {"crlf", "[General]\r\nWinLeft=120\r\nWinTop=7\r\n", "General", "WinTop", 7},
      {"blanks around names and '='", "  [ General ]  \n\t WinLeft \t=\t -35  \n", "General", "WinLeft", -35},
      {"case of section and key", "[general]\nWINLEFT=9\n", "General", "WinLeft", 9},
      {"plus sign", "[General]\nWinLeft=+5\n", "General", "WinLeft", 5},
      {"comment lines ignored", "[General]\n;WinLeft=1\n#WinLeft=2\nWinLeft=3\n", "General", "WinLeft", 3},
      {"first duplicate key wins", "[General]\nWinLeft=1\nWinLeft=2\n", "General", "WinLeft", 1},
      {"first duplicate section wins", "[General]\nWinTop=1\n[General]\nWinLeft=2\n", "General", "WinLeft", -1},
      {"key in another section", "[Option]\nWinLeft=4\n[General]\n", "General", "WinLeft", -1},
      {"missing key", "[General]\nWinTop=4\n", "General", "WinLeft", -1},
      {"empty value", "[General]\nWinLeft=\n", "General", "WinLeft", -1},
      {"not a number", "[General]\nWinLeft=12px\n", "General", "WinLeft", -1},
      {"hex is not decimal", "[General]\nWinLeft=0x10\n", "General", "WinLeft", -1},
      {"beyond 32 bits", "[General]\nWinLeft=2147483648\n", "General", "WinLeft", -1},
      {"lowest 32-bit value", "[General]\nWinLeft=-2147483648\n", "General", "WinLeft", INT32_MIN},
      {"garbage lines around", "junk\n[[x\n=5\n[General]\nno equals\nWinLeft=8\n", "General", "WinLeft", 8},
      {"last line without line end", "[General]\nWinLeft=77", "General", "WinLeft", 77},
      {"too long line skipped", "[General]\nWinLeft=" + longLine + "\nWinTop=3\n", "General", "WinTop", 3},
      {"too long line is no value", "[General]\nWinLeft=1" + std::string(IniFile::kMaxLineBytes, '0') + "\n", "General",
       "WinLeft", -1},
      {"binary bytes", Bytes("\0\xff[General]\0\nWinLeft=\x01\x02\n"), "General", "WinLeft", -1},
      {"byte-order mark before the first section", "\xEF\xBB\xBF[General]\r\nWinLeft=21\r\n", "General", "WinLeft", 21},
      {"double quotes", "[General]\nWinLeft=\"100\"\n", "General", "WinLeft", 100},
      {"single quotes", "[General]\nWinLeft='-4'\n", "General", "WinLeft", -4},
      {"blanks inside the quotes", "[General]\nWinLeft= \" 5\" \n", "General", "WinLeft", -1},
      {"quotes that do not match", "[General]\nWinLeft=\"100'\n", "General", "WinLeft", -1},
      {"a lone quote", "[General]\nWinLeft=\"\n", "General", "WinLeft", -1},
  };
  for (const ReadCase& c : cases) {
    WriteAll(Path(), c.content);
    // No case stores -1, so this result can only be the default.
    EXPECT_EQ(IniFile(Path()).ReadInteger(c.section, c.key, -1), c.expected) << c.name;
  }
}

TEST_F(IniFileTest, ByteOrderMarkIsKeptAndTheFirstSectionFoundByAWrite) {
  WriteAll(Path(), "\xEF\xBB\xBF[Option]\r\nSerPort=3\r\n[General]\r\nWinTop=5\r\n");
  IniFile ini(Path());
  // The mark stands directly before "[Option]". If it were taken as part of the name, this write
  // would find no such section and add a second one at the end.
  ASSERT_TRUE(ini.WriteInteger("Option", "SerPort", 4));
  // A new key this time: it goes below SerPort, ahead of [General], and takes over the CRLF line
  // end.
  ASSERT_TRUE(ini.WriteInteger("Option", "RmtSlaves", 2));
  EXPECT_EQ(ReadAll(Path()), "\xEF\xBB\xBF[Option]\r\nSerPort=4\r\nRmtSlaves=2\r\n[General]\r\nWinTop=5\r\n");
  EXPECT_EQ(ini.ReadInteger("Option", "SerPort", 0), 4);
}

TEST_F(IniFileTest, AQuotedNumberIsReplacedByAPlainOne) {
  WriteAll(Path(), "[General]\nWinLeft=\"100\"\n");
  IniFile ini(Path());
  // The quotes belong to the value being replaced; keeping either of them would leave a value that
  // no longer reads as a number.
  ASSERT_TRUE(ini.WriteInteger("General", "WinLeft", 120));
  EXPECT_EQ(ReadAll(Path()), "[General]\nWinLeft=120\n");
}

// Another writer of a file holds its lock the way a write does.
class HeldLock {
 public:
  // flock ties the lock to this one opening of the file, so it also blocks another opening in the
  // same process, and the test can play both writers without a fork. The file must exist, as
  // nothing creates it here. LOCK_NB turns a lock that is already taken into a failed expectation
  // instead of a hang.
  explicit HeldLock(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldLock() { Release(); }
  // Closing the descriptor gives up the lock. The -1 lets the destructor run after an explicit
  // release without closing a number that may by then belong to another file.
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

TEST_F(IniFileTest, AWriteWaitsOnlyForAnotherWriterOfTheSameFile) {
  WriteAll(Path("KolvenSlv1.INI"), "[Option]\nSerPort=1\n");
  WriteAll(Path("KolvenSlv2.INI"), "[Option]\nSerPort=2\n");
  HeldLock other(Path("KolvenSlv1.INI"));
  int attempts = 0;
  // Runs before each attempt to lock: the other writer lets go inside the third call, and the
  // third attempt already succeeds. Returning 0 leaves the real attempt to decide; the next test
  // returns error numbers instead.
  IniFile::SetLockHookForTesting([&] {
    if (++attempts == 3) other.Release();  // the other writer finishes
    return 0;
  });
  // Another file of the same folder: no wait.
  ASSERT_TRUE(IniFile(Path("KolvenSlv2.INI")).WriteInteger("Option", "SerPort", 5));
  // One attempt is enough although the lock on KolvenSlv1.INI is still held, so the lock belongs
  // to the file and not to the folder.
  EXPECT_EQ(attempts, 1);
  // The same file: waits until the other writer lets go, then writes.
  attempts = 0;
  ASSERT_TRUE(IniFile(Path("KolvenSlv1.INI")).WriteInteger("Option", "SerPort", 6));
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(ReadAll(Path("KolvenSlv1.INI")), "[Option]\nSerPort=6\n");
}

TEST_F(IniFileTest, AFileSystemWithoutLocksIsWrittenWithoutWaiting) {
  struct Case {
    const char* name;
    int error;
  };
  // With these errors waiting cannot help, unlike with a lock that is merely busy. The write
  // therefore goes ahead without a lock.
  for (const Case& c : {Case{"no locks", ENOLCK}, Case{"not supported", EOPNOTSUPP}, Case{"bad descriptor", EBADF}}) {
    WriteAll(Path(), "[Option]\nSerPort=1\n");
    int attempts = 0;
    // The hook refers to this round's c and attempts. The next round replaces it before it writes
    // through IniFile again, and TearDown removes the last one.
    IniFile::SetLockHookForTesting([&] {
      ++attempts;
      return c.error;
    });
    IniFile ini(Path());
    ASSERT_TRUE(ini.WriteInteger("Option", "SerPort", 4)) << c.name;
    EXPECT_EQ(attempts, 1) << c.name << ": tried once, no retries";
    EXPECT_EQ(ini.ReadInteger("Option", "SerPort", 0), 4) << c.name;
  }
}

TEST_F(IniFileTest, MissingFileGivesDefaultsAndFirstWriteCreatesIt) {
  IniFile ini(Path());
  EXPECT_EQ(ini.ReadInteger("Option", "SerPort", 0), 0);
  EXPECT_EQ(ini.ReadString("Option", "SerPort", "none"), "none");
  // The same object has already found the file missing, and must still be able to create it.
  ASSERT_TRUE(ini.WriteInteger("Option", "SerPort", 3)) << ini.LastError();
  EXPECT_EQ(ReadAll(Path()), "[Option]\nSerPort=3\n");
  // A new object has to take the value from the disk, and finds it under names in another case.
  EXPECT_EQ(IniFile(Path()).ReadInteger("option", "serport", 0), 3);
}

// One write and the complete file content expected after it.
struct WriteCase {
  const char* name;
  std::string before;
  const char* section;
  const char* key;
  std::int32_t value;
  std::string after;
};

TEST_F(IniFileTest, WriteKeepsEverythingElseByteForByte) {
  // Blanks before "=" stay, those around the old value go: "  winleft  =  1  " becomes "  winleft
  // =-50". A new key follows the section's last key, so WinTop=440 lands right under WinLeft=1 and
  // the blank line stays before "# next". Added lines take the file's own line end, and a last
  // line without one gets it only when something is added after it.
  const WriteCase cases[] = {
      {"replace in place, CRLF kept", "; settings\r\n[General]\r\nWinLeft=1\r\nWinTop=2\r\n", "General", "WinLeft", 560,
       "; settings\r\n[General]\r\nWinLeft=560\r\nWinTop=2\r\n"},
      {"key spelling and blanks kept", "[general]\n  winleft  =  1  \n", "General", "WinLeft", -50,
       "[general]\n  winleft  =-50\n"},
      {"new key after the section's last key", "[General]\nWinLeft=1\n\n# next\n[Option]\nSerPort=3\n", "General",
       "WinTop", 440, "[General]\nWinLeft=1\nWinTop=440\n\n# next\n[Option]\nSerPort=3\n"},
      {"new key in an empty section", "[General]\n[Option]\n", "General", "WinState", 2,
       "[General]\nWinState=2\n[Option]\n"},
      {"new section at the end, CRLF followed", "[Option]\r\nSerPort=3\r\n", "General", "WinState", 0,
       "[Option]\r\nSerPort=3\r\n[General]\r\nWinState=0\r\n"},
      {"last line without line end", "[Option]\nSerPort=3", "General", "WinTop", 1,
       "[Option]\nSerPort=3\n[General]\nWinTop=1\n"},
      {"replaced last line keeps having no end", "[Option]\nSerPort=3", "Option", "SerPort", 12,
       "[Option]\nSerPort=12"},
      {"only the first duplicate changes", "[General]\nWinLeft=1\nWinLeft=2\n[General]\nWinLeft=3\n", "General",
       "WinLeft", 9, "[General]\nWinLeft=9\nWinLeft=2\n[General]\nWinLeft=3\n"},
      {"garbage and comments survive", "garbage\n[General]\n;WinLeft=5\nx\nWinLeft=5\n", "General", "WinLeft", 6,
       "garbage\n[General]\n;WinLeft=5\nx\nWinLeft=6\n"},
  };
  for (const WriteCase& c : cases) {
    WriteAll(Path(), c.before);
    IniFile ini(Path());
    ASSERT_TRUE(ini.WriteInteger(c.section, c.key, c.value)) << c.name << ": " << ini.LastError();
    EXPECT_EQ(ReadAll(Path()), c.after) << c.name;
    // No case writes -12345, so a lookup that falls back to the default cannot pass.
    EXPECT_EQ(ini.ReadInteger(c.section, c.key, -12345), c.value) << c.name;
  }
  EXPECT_EQ(StrayFiles(), 0);
}

TEST_F(IniFileTest, WriteKeepsAnOverlongLine) {
  // Reading skips a line this long, but a write has to carry it over whole, neither cut nor split.
  const std::string longLine = "Note=" + std::string(IniFile::kMaxLineBytes * 2, 'n');
  WriteAll(Path(), "[General]\n" + longLine + "\nWinLeft=1\n");
  ASSERT_TRUE(IniFile(Path()).WriteInteger("General", "WinLeft", 2));
  EXPECT_EQ(ReadAll(Path()), "[General]\n" + longLine + "\nWinLeft=2\n");
}

TEST_F(IniFileTest, StringsRoundTripAndUnsafeNamesAreRefused) {
  WriteAll(Path(), "[General]\nWinLeft=1\n");
  IniFile ini(Path());
  // The value holds an "=" of its own: only the first one on the line separates key and value.
  ASSERT_TRUE(ini.WriteString("Info", "Title", "KOLVEN Slave3 = スレーブ 3"));
  EXPECT_EQ(ini.ReadString("info", "title", ""), "KOLVEN Slave3 = スレーブ 3");
  const std::string before = ReadAll(Path());
  // Each refused call would change the meaning of the file: a line end would add a section of its
  // own, "]" would end the section name early, "Win=Left" would read back as the key Win, an empty
  // name could not be looked up, and a leading ";" would turn the line into a comment.
  EXPECT_FALSE(ini.WriteString("General", "WinLeft", "1\n[Evil]\nx=1"));
  EXPECT_FALSE(ini.WriteString("Gen]eral", "WinLeft", "1"));
  EXPECT_FALSE(ini.WriteString("General", "Win=Left", "1"));
  EXPECT_FALSE(ini.WriteString("General", "", "1"));
  EXPECT_FALSE(ini.WriteString("General", ";WinLeft", "1"));
  EXPECT_EQ(ReadAll(Path()), before);
}

TEST_F(IniFileTest, HugeFileIsReadBoundedAndNeverRewritten) {
  std::string content = "[General]\nWinLeft=42\n";
  // A single line of twice the file limit puts WinTop out of reach, while WinLeft stays within the
  // part that is read.
  content += std::string(IniFile::kMaxFileBytes * 2, 'z');
  content += "\nWinTop=5\n";
  WriteAll(Path(), content);
  IniFile ini(Path());
  EXPECT_EQ(ini.ReadInteger("General", "WinLeft", 0), 42);
  EXPECT_EQ(ini.ReadInteger("General", "WinTop", 0), 0);  // beyond what is read
  // A rewrite built from the part that was read would lose the rest of the file, so the write is
  // refused with a message.
  EXPECT_FALSE(ini.WriteInteger("General", "WinLeft", 1));
  EXPECT_FALSE(ini.LastError().empty());
  EXPECT_EQ(ReadAll(Path()), content);
}

TEST_F(IniFileTest, RandomBinaryContentGivesDefaultsAndSurvivesAWrite) {
  // The fixed seed gives the same blocks in each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::string junk(4096, '\0');
    for (char& c : junk) c = static_cast<char>(rng());
    WriteAll(Path(), junk);
    IniFile ini(Path());
    (void)ini.ReadInteger("General", "WinLeft", -1);
    ASSERT_TRUE(ini.WriteInteger("ZZ_New", "WinLeft", 77));
    EXPECT_EQ(ini.ReadInteger("ZZ_New", "WinLeft", -1), 77);
    // The old bytes are all still there, in front of the new section.
    EXPECT_EQ(ReadAll(Path()).compare(0, junk.size(), junk), 0);
  }
}

TEST_F(IniFileTest, WriteFollowsASymbolicLink) {
  const std::string real = Path("real.ini");
  WriteAll(real, "[General]\nWinLeft=1\n");
  ASSERT_EQ(::symlink(real.c_str(), Path().c_str()), 0);
  ASSERT_TRUE(IniFile(Path()).WriteInteger("General", "WinLeft", 2));
  struct stat st {};
  // lstat looks at the link itself, where stat would follow it. Renaming a temporary over the
  // link's own path would turn it into a plain file and leave real.ini with the old value.
  ASSERT_EQ(::lstat(Path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadAll(real), "[General]\nWinLeft=2\n");
}

TEST_F(IniFileTest, WriteKeepsTheFileMode) {
  WriteAll(Path(), "[General]\nWinLeft=1\n");
  // The new content arrives in a temporary file that takes the old one's place, so the mode
  // survives only if it is carried over. An explicit chmod makes the starting mode independent of
  // the umask.
  ASSERT_EQ(::chmod(Path().c_str(), 0640), 0);
  ASSERT_TRUE(IniFile(Path()).WriteInteger("General", "WinLeft", 2));
  struct stat st {};
  ASSERT_EQ(::stat(Path().c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A write that fails at any stage leaves the old file and no temporary.
TEST_F(IniFileTest, FailedWriteAtEveryStageKeepsTheOldFile) {
  const std::string old = "[General]\r\nWinLeft=1\r\n; keep me\r\n";
  // Renamed is left out: at that stage the new file is already in place, as the next test shows.
  for (auto stage : {IniFile::WriteStage::TempCreated, IniFile::WriteStage::TempHalfWritten,
                     IniFile::WriteStage::TempWritten, IniFile::WriteStage::TempSynced}) {
    WriteAll(Path(), old);
    // Returning false makes the write fail at that stage; true lets it go on.
    IniFile::SetWriteHookForTesting([stage](IniFile::WriteStage at) { return at != stage; });
    IniFile ini(Path());
    EXPECT_FALSE(ini.WriteInteger("General", "WinLeft", 999));
    EXPECT_EQ(ReadAll(Path()), old);
    EXPECT_EQ(StrayFiles(), 0);
  }
}

// A process killed at each stage of a write leaves the old or the new file.
TEST_F(IniFileTest, CrashDuringWriteLeavesOldOrNewContent) {
  const std::string old = "[General]\nWinLeft=1\nWinTop=2\n" + std::string(3000, ';') + "\n";
  const std::string fresh = "[General]\nWinLeft=123456\nWinTop=2\n" + std::string(3000, ';') + "\n";
  for (auto stage : {IniFile::WriteStage::TempCreated, IniFile::WriteStage::TempHalfWritten,
                     IniFile::WriteStage::TempWritten, IniFile::WriteStage::TempSynced, IniFile::WriteStage::Renamed}) {
    WriteAll(Path(), old);
    const int status = RunInChild([&] {
      // Set in the child only, so the parent's hooks stay as they are.
      IniFile::SetWriteHookForTesting([stage](IniFile::WriteStage at) {
        // SIGKILL cannot be caught: no destructor or clean-up code runs, much as in a power cut
        // for the process. Left-over temporaries are therefore not counted in this test.
        if (at == stage) ::raise(SIGKILL);
        return true;
      });
      IniFile(Path()).WriteInteger("General", "WinLeft", 123456);
      return 0;
    });
    // Death by a signal comes back as the negative signal number. A 0 would mean that the stage
    // was never reached.
    EXPECT_EQ(status, -SIGKILL);
    const std::string after = ReadAll(Path());
    EXPECT_EQ(after, stage == IniFile::WriteStage::Renamed ? fresh : old) << static_cast<int>(stage);
  }
}

// Kills a process that writes the file in a loop at random moments: every
// time the file is one of the complete versions.
TEST_F(IniFileTest, KilledWriterLoopNeverLeavesAMix) {
  // The long comment line makes each write take longer, so that more of the kills land in the
  // middle of one.
  const std::string pad(20000, '#');
  WriteAll(Path(), "[General]\nWinLeft=0\n" + pad + "\n");
  std::mt19937 rng(11);
  for (int round = 0; round < 15; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      IniFile ini(Path());
      ::close(ready[0]);
      // The loop has no end, so the child never returns into the test framework; only the kill
      // stops it.
      for (std::int32_t i = 1;; ++i) {
        ini.WriteInteger("General", "WinLeft", i);
        if (i == 1) (void)!::write(ready[1], "x", 1);
      }
    }
    ::close(ready[1]);
    char c = 0;
    // Blocks until the child's byte arrives. The parent has closed its own write end, so a child
    // that died early gives 0 here instead of a hang.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);  // at least one write completed
    ::close(ready[0]);
    ::usleep(static_cast<useconds_t>(rng() % 5000));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    const std::string after = ReadAll(Path());
    const std::int32_t value = IniFile(Path()).ReadInteger("General", "WinLeft", -1);
    // The file started with 0 and the child counts from 1, so a positive value comes from a
    // finished write.
    ASSERT_GT(value, 0);
    // The expected file is rebuilt from the value just read, as the kill may hit any round of the
    // loop.
    EXPECT_EQ(after, "[General]\nWinLeft=" + std::to_string(value) + "\n" + pad + "\n");
  }
}

TEST_F(IniFileTest, ReadOnlyFileOrFolderRefusesTheWriteAndKeepsTheFile) {
  const std::string old = "[General]\nWinLeft=1\n";
  struct Case {
    const char* name;
    mode_t fileMode;
    // In the first case the folder would allow a replacement, so the refusal has to come from the
    // file's own mode. In the second the file is writable, but the folder takes no new entry.
    mode_t dirMode;
  } cases[] = {{"read-only file", 0444, 0777}, {"read-only folder", 0666, 0555}};
  for (const Case& c : cases) {
    WriteAll(Path(), old);
    ASSERT_EQ(::chmod(Path().c_str(), c.fileMode), 0);
    ASSERT_EQ(::chmod(dir_.path().toLocal8Bit().constData(), c.dirMode), 0);
    // Runs unprivileged because root passes over permission bits. The exit code tells the failures
    // apart: 3 for a failed read, 1 for a write that went through, 2 for a refusal without a
    // message.
    const int status = RunInChild(
        [&] {
          IniFile ini(Path());
          if (ini.ReadInteger("General", "WinLeft", 0) != 1) return 3;
          if (ini.WriteInteger("General", "WinLeft", 2)) return 1;
          return ini.LastError().empty() ? 2 : 0;
        },
        /*unprivileged=*/true);
    // Comes before the checks so that the folder can be emptied and removed again whatever they
    // find.
    ASSERT_EQ(::chmod(dir_.path().toLocal8Bit().constData(), 0700), 0);
    EXPECT_EQ(status, 0) << c.name;
    EXPECT_EQ(ReadAll(Path()), old) << c.name;
    EXPECT_EQ(StrayFiles(), 0) << c.name;
  }
}

TEST_F(IniFileTest, FullDiskKeepsTheOldFile) {
  const std::string old = "[General]\nWinLeft=1\n" + std::string(8000, ';') + "\n";
  WriteAll(Path(), old);
  // A child, because a lowered hard limit cannot be raised again without privileges and would hit
  // the tests that follow.
  const int status = RunInChild([&] {
    // A file size limit below the new file's size: writes fail like on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    // The new file needs over 8000 bytes, so writing stops at 4096. With SIGXFSZ ignored the write
    // returns an error; by default the signal would end the process.
    rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    IniFile ini(Path());
    if (ini.WriteInteger("General", "WinLeft", 2)) return 1;
    return ini.LastError().empty() ? 2 : 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadAll(Path()), old);
  EXPECT_EQ(StrayFiles(), 0);
}

}  // namespace
}  // namespace kolven
