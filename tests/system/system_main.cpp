// Entry point of the fault-matrix tests. Started with "--child=<mode>" the
// program plays a child of a test instead (a master window in its own
// process, or a window started as another user); see system_children.cpp.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "system_support.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  constexpr char kChild[] = "--child=";
  if (argc >= 2 && std::strncmp(argv[1], kChild, sizeof kChild - 1) == 0) {
    QStringList arguments;
    for (int i = 2; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return kolven::systest::RunChildMode(argv[1] + sizeof kChild - 1, arguments);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
