#include "version.h"

#include "test_support.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kolven {
namespace {

// The marker, assembled at run time so that this test program's own file
// holds no fixture that looks like an embedded version.
std::string M(const std::string& rest) { return std::string("KOLVEN-") + "VERSION:" + rest; }

TEST(VersionTest, RunningProgramGivesTheBuildVersionWithRevisionZero) {
  const QString expected = QStringLiteral("%1.%2.%3.0")
                               .arg(KOLVEN_TEST_VERSION_MAJOR)
                               .arg(KOLVEN_TEST_VERSION_MINOR)
                               .arg(KOLVEN_TEST_VERSION_PATCH);
  EXPECT_EQ(GetVersionText(QString()), expected);
  // The same text is embedded in the program's file.
  EXPECT_EQ(GetVersionText(QCoreApplication::applicationFilePath()), expected);
}

TEST(VersionTest, EmbeddedVersionOfAnotherFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string binaryNoise(
      "\x7f"
      "ELF\0\0\x01\x02",
      8);
  struct Case {
    const char* name;
    std::string content;
    const char* expected;
  } cases[] = {
      {"fourth number dropped", binaryNoise + M(std::string("1.4.4.7\0", 8)) + binaryNoise, "1.4.4.0"},
      {"bare marker skipped, later one used", M(std::string("\0", 1)) + binaryNoise + M(std::string("2.0.1.0\0", 8)),
       "2.0.1.0"},
      {"largest numbers", M("65535.65535.65535.65535"), "65535.65535.65535.0"},
      {"number beyond 16 bits", M("65536.1.1.1"), ""},
      {"three numbers only", M("1.2.3"), ""},
      {"five numbers", M("1.2.3.4.5"), ""},
      {"no marker", binaryNoise + "1.4.4.7", ""},
      {"empty file", "", ""},
  };
  for (const Case& c : cases) {
    const QString path = dir.filePath("prog");
    test::WriteAll(path.toStdString(), c.content);
    EXPECT_EQ(GetVersionText(path), QString::fromLatin1(c.expected)) << c.name;
  }
  EXPECT_EQ(GetVersionText(dir.filePath("missing")), QString());
}

TEST(VersionTest, MarkerAcrossAChunkBoundaryIsFound) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("prog");
  // Place the marker so that it straddles the 64 KiB read boundary at every offset.
  for (int shift : {1, 7, 15, 20, 30}) {
    std::string content(64 * 1024 - static_cast<std::size_t>(shift), '\0');
    content += M("1.4.4.7");
    content += std::string(100, '\0');
    test::WriteAll(path.toStdString(), content);
    EXPECT_EQ(GetVersionText(path), "1.4.4.0") << shift;
  }
}

}  // namespace
}  // namespace kolven
