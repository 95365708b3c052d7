// One headless Chromium per test program, one fresh page (a browser context
// of its own: no cookies or storage from another test) per test.
#pragma once

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QString>

#include <memory>
#include <ostream>
#include <string>

#include "support/chromium.h"
#include "support/dev_tools.h"

// Failure messages show texts as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace kolven::test {

class BrowserTest : public testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // A further page, e.g. a second browser on the same server.
  std::unique_ptr<BrowserPage> OpenPage();

  // Runs `expression` in `page` and fails the test on an error.
  QJsonValue Eval(BrowserPage& page, const QString& expression);
  QJsonValue Eval(const QString& expression) { return Eval(*page_, expression); }
  // Waits for `condition` in `page`; false (with the reason logged) on time-out.
  bool Until(BrowserPage& page, const QString& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool Until(const QString& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return Until(*page_, condition, timeout);
  }

  // Saves a PNG of `page` into $KOLVEN_SCREENSHOT_DIR when that is set.
  void SaveScreenshot(BrowserPage& page, const std::string& name);

  std::unique_ptr<BrowserPage> page_;

 private:
  static Chromium* browser_;
  static DevTools* tools_;
  static std::string* startError_;
};

// The state message of one unit as the server sends it, with `changes`
// laid over a still, lit front panel in remote mode.
QJsonObject UnitState(int unit, const QJsonObject& changes = {});

}  // namespace kolven::test
