// The port status tooltip over a private port map.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "com_port_io.h"
#include "port_hint.h"

namespace kolven::ui {
namespace {

TEST(PortHint, EachFailureSaysWhyAndWhatHelps) {
  struct Case {
    ComFailure why;
    const char* expected;
  } cases[] = {
      {ComFailure::Missing, "COM3 が見つかりません (/dev/ttyUSB0: No such file or directory)"},
      {ComFailure::Permission, "COM3 を開く権限がありません (/dev/ttyUSB0: No such file or directory)"},
      {ComFailure::Busy, "COM3 は他のプログラムが使用中です"},
      {ComFailure::Settings, "COM3 の通信設定ができません"},
      {ComFailure::Other, "COM3 を開けません"},
  };
  // Only the start of each hint is compared, so the Busy row passes with or without a bracketed
  // device and error after it.
  for (const auto& c : cases)
    EXPECT_TRUE(PortProblemHint(3, c.why, "No such file or directory", "/dev/ttyUSB0")
                    .startsWith(QString::fromUtf8(c.expected)))
        << PortProblemHint(3, c.why, "No such file or directory", "/dev/ttyUSB0").toStdString();
  // The advice comes after the part compared above; for Permission it must mention dialout.
  EXPECT_TRUE(PortProblemHint(3, ComFailure::Permission, "Permission denied", "/dev/ttyUSB0").contains("dialout"));
}

TEST(PortHint, FollowsTheLastOpenOfThePort) {
  QTemporaryDir ports;
  QTemporaryDir sysfs;
  ASSERT_TRUE(ports.isValid() && sysfs.isValid());
  // Both variables are set before io exists, so COM2 and COM4 resolve to the links made below.
  qputenv("KOLVEN_PORTS_DIR", ports.path().toLocal8Bit());
  qputenv("KOLVEN_SYSFS_TTY", sysfs.path().toLocal8Bit());
  // A link can be made to a target that does not exist; opening COM2 then fails because the device
  // is missing.
  ASSERT_TRUE(QFile::link("/dev/kolven-unplugged", ports.filePath("COM2")));
  ASSERT_TRUE(QFile::link("/dev/null", ports.filePath("COM4")));

  ComPortIo io;
  EXPECT_EQ(PortStatusHint(io, 0, false), QString::fromUtf8("ポートが選ばれていません"));
  EXPECT_FALSE(io.Open(2, 12, 0));
  EXPECT_TRUE(
      PortStatusHint(io, 2, false).startsWith(QString::fromUtf8("COM2 が見つかりません (/dev/kolven-unplugged: ")));
  EXPECT_FALSE(io.Open(4, 12, 0));  // not a serial device
  EXPECT_TRUE(PortStatusHint(io, 4, false).startsWith(QString::fromUtf8("COM4 の通信設定ができません (/dev/null: ")));
  // With true as the last argument the hint is the name and device alone, even though the last
  // open of port 4 failed.
  EXPECT_EQ(PortStatusHint(io, 4, true), "COM4 (/dev/null)");
  qunsetenv("KOLVEN_PORTS_DIR");
  qunsetenv("KOLVEN_SYSFS_TTY");
}

}  // namespace
}  // namespace kolven::ui
