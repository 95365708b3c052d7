// Settings files that cannot be trusted, against the real windows of both
// programs: nonsense content (binary garbage, huge, negative, hex and
// out-of-range values, a 10 MB file) in this process, and files made
// unreadable or read-only by their owner in a child started as "nobody"
// (root would see through the file modes). The program starts with
// defaults, stays responsive, and at close writes nothing wrongly.
#include <QComboBox>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <random>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "ded_eza_form.h"
#include "ini_file.h"
#include "kolven_form.h"
#include "serial.h"
#include "support/system_line.h"
#include "system_support.h"

namespace kolven::systest {
namespace {

enum class Program { Master, Slave };
const char* Name(Program p) { return p == Program::Master ? "Master" : "Slave"; }
QString SettingsBase(Program p) {
  return p == Program::Master ? QStringLiteral("KolvenUtl") : QStringLiteral("KolvenSlv2");
}

std::string RandomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
  return bytes;
}

// 10 MB of plausible lines, the program's keys only at the end.
std::string TenMegabytes() {
  std::string content = "[Custom]\n";
  while (content.size() < 10 * 1024 * 1024) content += "Pad=" + std::string(120, 'x') + "\n";
  return content + "[Option]\nSerPort=3\nRmtSlaves=3\n";
}

constexpr char kOtherKeys[] = "; written by hand\n[Custom]\nKeep=1\n";

struct NonsenseCase {
  const char* name;
  std::string content;
  int port;         // the port number the window starts with (never opened here)
  int slaves;       // master: the slave selector's index
  bool unchanged;   // the file keeps its exact bytes
  int writtenPort;  // otherwise: SerPort and RmtSlaves (master) written at close
  int writtenSlaves;
};
void PrintTo(const NonsenseCase& c, std::ostream* os) { *os << c.name; }

std::vector<NonsenseCase> NonsenseCases() {
  return {
      {"BinaryGarbage", RandomBytes(64 * 1024, 7) + "\n", 0, 0, false, 0, 0},
      {"HugeValues", std::string("[Option]\nSerPort=99999999999999999999\nRmtSlaves=4294967297\n") + kOtherKeys, 0, 0,
       false, 0, 0},
      // A negative port is kept (it opens nothing) and written back; a slave
      // count out of range leaves the selector without a selection (-1).
      {"NegativeValues", std::string("[Option]\nSerPort=-3\nRmtSlaves=-2\n") + kOtherKeys, -3, -1, false, -3, -1},
      {"HexValues", std::string("[Option]\nSerPort=0x09\nRmtSlaves=0x3\n") + kOtherKeys, 0, 0, false, 0, 0},
      {"OutOfRange", std::string("[Option]\nSerPort=17\nRmtSlaves=8\n") + kOtherKeys, 17, -1, false, 17, -1},
      {"TenMegabytes", TenMegabytes(), 0, 0, true, 0, 0},
  };
}

class NonsenseSettings : public testing::TestWithParam<std::tuple<Program, NonsenseCase>> {
 protected:
  void SetUp() override { ASSERT_TRUE(folders_.valid()); }
  void TearDown() override {
    for (unsigned port = 1; port <= kComPortCount; ++port) ComClose(port);
  }
  PrivateFolders folders_;
  test::SystemLine line_;  // the forms' ports and clock
  BoxCloser boxes_;
};

TEST_P(NonsenseSettings, StartWithDefaultsAndKeepWhatTheProgramDoesNotWrite) {
  const auto& [program, c] = GetParam();
  const QString path = QDir(folders_.settings()).filePath(SettingsBase(program) + ".INI");
  ASSERT_TRUE(WriteAll(path, c.content));
  const long rssBefore = VmRssKb();

  std::unique_ptr<QWidget> window;
  Session* session = nullptr;
  if (program == Program::Master) {
    auto master = std::make_unique<TKolvenForm>(path, line_.io, line_.pacer);
    master->show();
    ASSERT_TRUE(EventLoopTurns());
    EXPECT_EQ(master->SlvComboBox->currentIndex(), c.slaves);
    session = &master->session();
    window = std::move(master);
  } else {
    const QString folder = folders_.settings();
    auto slave = std::make_unique<TDedEzaForm>(
        QStringLiteral("-2"), [folder](const QString& base) { return QDir(folder).filePath(base + ".INI"); }, line_.io,
        line_.pacer);
    slave->show();
    ASSERT_TRUE(EventLoopTurns());
    session = &slave->session();
    window = std::move(slave);
  }
  EXPECT_EQ(session->ComNo(), c.port);
  EXPECT_FALSE(session->ComOpened());
  const std::int32_t ticks = session->TickCnt();
  EXPECT_TRUE(WaitUntil([&] { return session->TickCnt() >= ticks + 2; })) << "the tick stopped";
  EXPECT_LE(VmRssKb() - rssBefore, 64 * 1024) << "reading the file cost too much memory";
  window->close();
  window.reset();
  if (c.unchanged) {
    // The settings could not be written: the user is told, once.
    ASSERT_EQ(boxes_.texts.size(), 1) << boxes_.texts.join(" | ").toStdString();
    EXPECT_TRUE(boxes_.texts[0].startsWith(QStringLiteral("設定を保存できませんでした。")));
  } else {
    EXPECT_TRUE(boxes_.texts.isEmpty()) << boxes_.texts.join(" | ").toStdString();
  }

  const std::string written = ReadAll(path);
  if (c.unchanged) {
    EXPECT_TRUE(written == c.content) << "the file changed: " << written.size() << " bytes";
    return;
  }
  // Everything the program does not write survives as it was.
  if (c.content.find(kOtherKeys) != std::string::npos) {
    EXPECT_NE(written.find("; written by hand\n"), std::string::npos);
  } else {
    EXPECT_EQ(written.substr(0, c.content.size()), c.content);
  }
  const IniFile ini(path.toStdString());
  EXPECT_EQ(ini.ReadInteger("Option", "SerPort", 12345), c.writtenPort);
  if (program == Program::Master) {
    EXPECT_EQ(ini.ReadInteger("Option", "RmtSlaves", 12345), c.writtenSlaves);
  }
  if (c.content.find(kOtherKeys) != std::string::npos) {
    EXPECT_EQ(ini.ReadInteger("Custom", "Keep", 0), 1);
  }
  for (const char* key : {"WinLeft", "WinTop", "WinWidth", "WinHeight", "WinState"})
    EXPECT_NE(ini.ReadInteger("General", key, -424242), -424242) << key;
}

INSTANTIATE_TEST_SUITE_P(Files, NonsenseSettings,
                         testing::Combine(testing::Values(Program::Master, Program::Slave),
                                          testing::ValuesIn(NonsenseCases())),
                         [](const testing::TestParamInfo<std::tuple<Program, NonsenseCase>>& p) {
                           return std::string(Name(std::get<0>(p.param))) + "_" + std::get<1>(p.param).name;
                         });

// ------------------------------------------- files their owner locked away

struct LockedCase {
  const char* name;
  mode_t mode;
  int port;  // the port number the window starts with
};
void PrintTo(const LockedCase& c, std::ostream* os) { *os << c.name; }

class LockedSettings : public testing::TestWithParam<std::tuple<Program, LockedCase>> {};

// The file and its folder belong to "nobody", who runs the program; the
// folder stays writable, so only the program's own care keeps the file.
TEST_P(LockedSettings, KeepTheirExactBytes) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a child as another user";
  const auto& [program, c] = GetParam();
  PrivateFolders folders;
  ASSERT_TRUE(folders.valid());
  const QString folder = folders.settings();
  const QString path = QDir(folder).filePath(SettingsBase(program) + ".INI");
  const std::string content = "[Option]\nSerPort=" + std::to_string(c.port == 0 ? 6 : c.port) +
                              "\nRmtSlaves=0\n[General]\nWinLeft=5\n" + kOtherKeys;
  ASSERT_TRUE(WriteAll(path, content));
  for (const QString& p : {folder, path}) ASSERT_EQ(::chown(QFile::encodeName(p).constData(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);

  const int status = program == Program::Master ? RunChildAsNobody("settings-master", {path, QString::number(c.port)})
                                                : RunChildAsNobody("settings-slave", {folder, QString::number(c.port)});
  EXPECT_EQ(status, 0) << "0 = started as expected; 3 = other settings; 4 = the tick stopped";

  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, c.mode);
  EXPECT_EQ(ReadAll(path), content);
  // No temporary file left behind.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
            QStringList{SettingsBase(program) + ".INI"});
}

INSTANTIATE_TEST_SUITE_P(Files, LockedSettings,
                         testing::Combine(testing::Values(Program::Master, Program::Slave),
                                          testing::Values(LockedCase{"Unreadable", 0000, 0},
                                                          LockedCase{"ReadOnly", 0444, 6})),
                         [](const testing::TestParamInfo<std::tuple<Program, LockedCase>>& p) {
                           return std::string(Name(std::get<0>(p.param))) + "_" + std::get<1>(p.param).name;
                         });

}  // namespace
}  // namespace kolven::systest
