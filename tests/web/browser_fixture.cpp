/*
 * Shares one browser and one DevTools connection among the tests of a suite and gives each test
 * its own page. A failed start is kept as text in startError_, and SetUp turns it into a failure
 * of each test. The helpers run expressions, wait for conditions and save pictures, reporting
 * errors as test failures so that callers need not handle error strings. UnitState builds sample
 * state messages.
 */
#include "browser_fixture.h"

#include <QJsonArray>

#include <cstdlib>
#include <filesystem>

namespace kolven::test {

Chromium* BrowserTest::browser_ = nullptr;
DevTools* BrowserTest::tools_ = nullptr;
std::string* BrowserTest::startError_ = nullptr;

void BrowserTest::SetUpTestSuite() {
  browser_ = new Chromium;
  tools_ = new DevTools;
  startError_ = new std::string;
  // Connecting needs the endpoint of a started browser; if the start fails, its error is kept and
  // tools_ stays unconnected.
  if (browser_->Start(startError_)) tools_->Connect(browser_->endpoint(), startError_);
}

void BrowserTest::TearDownTestSuite() {
  // The connection goes before the browser it talks to.
  delete tools_;
  delete browser_;  // ends the browser
  delete startError_;
  tools_ = nullptr;
  browser_ = nullptr;
  startError_ = nullptr;
}

void BrowserTest::SetUp() {
  ASSERT_TRUE(startError_->empty()) << "headless Chromium: " << *startError_;
  page_ = OpenPage();
  ASSERT_TRUE(page_);
}

void BrowserTest::TearDown() { page_.reset(); }

std::unique_ptr<BrowserPage> BrowserTest::OpenPage() {
  auto page = std::make_unique<BrowserPage>(*tools_);
  std::string error;
  if (!page->Open(&error)) {
    // ASSERT macros need a void function, so the failure is added by hand and the caller must
    // check for null.
    ADD_FAILURE() << "page: " << error;
    return nullptr;
  }
  return page;
}

QJsonValue BrowserTest::Eval(BrowserPage& page, const QString& expression) {
  std::string error;
  const QJsonValue value = page.Evaluate(expression, &error);
  EXPECT_EQ(error, "") << expression.toStdString();
  return value;
}

bool BrowserTest::Until(BrowserPage& page, const QString& condition, std::chrono::milliseconds timeout) {
  std::string error;
  const bool held = page.WaitFor(condition, &error, timeout);
  if (!held) ADD_FAILURE() << error;
  return held;
}

void BrowserTest::SaveScreenshot(BrowserPage& page, const std::string& name) {
  const char* folder = std::getenv("KOLVEN_SCREENSHOT_DIR");
  // Unset or empty means no screenshots, and the test goes on without a failure.
  if (folder == nullptr || *folder == '\0') return;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  std::string error;
  EXPECT_TRUE(page.Screenshot((std::filesystem::path(folder) / (name + ".png")).string(), &error)) << error;
}

QJsonObject UnitState(int unit, const QJsonObject& changes) {
  QJsonObject state{
      {QStringLiteral("type"), QStringLiteral("state")},
      {QStringLiteral("unit"), unit},
      {QStringLiteral("kind"), unit == 0 ? QStringLiteral("master") : QStringLiteral("slave")},
      {QStringLiteral("port"), unit + 1},
      {QStringLiteral("portOk"), true},
      {QStringLiteral("reason"), QString()},
      {QStringLiteral("held"), true},
      {QStringLiteral("remote"), true},
      {QStringLiteral("busy"), false},
      {QStringLiteral("lcd"),
       QJsonObject{
           {QStringLiteral("rows"), QJsonArray{QStringLiteral("  VARNELOT      "), QString(16, QChar(' '))}},
           {QStringLiteral("lit"), true},
           {QStringLiteral("cursor"),
            QJsonObject{{QStringLiteral("row"), 0}, {QStringLiteral("col"), 0}, {QStringLiteral("on"), false}}}}},
      {QStringLiteral("dmx"), false},
      {QStringLiteral("firmware"), QStringLiteral("1.23")},
  };
  // Changes replace whole top-level values: passing "lcd" with only "lit" drops the default rows
  // and cursor. Without changes, unit 1 is a slave on port 2.
  for (auto it = changes.begin(); it != changes.end(); ++it) state.insert(it.key(), it.value());
  return state;
}

}  // namespace kolven::test
