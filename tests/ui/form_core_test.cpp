// The form core both windows are built on: its host's pause, and the first
// show and first close it turns into the form's FormShow and FormClose.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWidget>

#include "form_core.h"

namespace kolven::ui {
namespace {

class CoreForm final : public QWidget, public FormCore {
 public:
  explicit CoreForm(const QString& settingsPath) : FormCore(*this, kSlaveVariant) { OpenSettings(settingsPath); }

  using FormCore::FormClosed;
  using FormCore::Sleep;
  int shows = 0;
  int closes = 0;

 protected:
  void FormShow() override { ++shows; }
  void FormClose() override { ++closes; }
};

class FormCoreTest : public ::testing::Test {
 protected:
  QTemporaryDir dir_;
  CoreForm form_{dir_.filePath(QStringLiteral("core.ini"))};
};

TEST_F(FormCoreTest, ANegativePauseIsNone) {
  // Taken as unsigned, -1 ms would block the GUI thread for weeks.
  for (const int ms : {-1, -2000, 0}) {
    QElapsedTimer clock;
    clock.start();
    form_.Sleep(ms);
    EXPECT_LT(clock.elapsed(), 1000) << ms;
  }
}

TEST_F(FormCoreTest, OnlyTheFirstShowAndTheFirstCloseReachTheForm) {
  form_.show();
  EXPECT_EQ(form_.shows, 1);
  form_.hide();
  form_.show();
  EXPECT_EQ(form_.shows, 1);

  EXPECT_FALSE(form_.FormClosed());
  EXPECT_TRUE(form_.close());
  EXPECT_TRUE(form_.FormClosed());
  form_.show();
  EXPECT_TRUE(form_.close());
  EXPECT_EQ(form_.closes, 1);
  EXPECT_EQ(form_.shows, 1);
}

}  // namespace
}  // namespace kolven::ui
