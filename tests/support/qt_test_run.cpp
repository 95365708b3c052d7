/*
 * Chooses the platform, builds the application, then lets either the hook or GoogleTest decide the
 * exit status.
 */
#include <QApplication>

#include <gtest/gtest.h>

#include "qt_test_main.h"

namespace kolven::test {

int RunQtTests(int argc, char** argv, const std::function<std::optional<int>(int, char**)>& before) {
  // Must precede the QApplication, whose constructor loads the platform plugin.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (before) {
    if (const std::optional<int> status = before(argc, argv)) return *status;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace kolven::test
