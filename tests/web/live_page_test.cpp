// The page against the real KolvenWeb and an emulated recorder on a
// pseudo-terminal, in a real headless Chromium: clicks reach the unit, the
// unit's display and lamp reach the page, control passes between pages, and
// a page that was offline comes back live without replaying anything.
#include <QJsonArray>
#include <QTemporaryDir>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "browser_fixture.h"
#include "recorder.h"
#include "support/child_process.h"
#include "support/recorder_unit.h"

namespace kolven::test {
namespace {

using namespace std::chrono_literals;

// The seven keys as the page shows them, and the command each one sends.
struct Key {
  const char* name;  // accessible name (Japanese)
  const char* command;
};
constexpr Key kKeys[] = {{"MENU", "K4"}, {"左", "K5"},   {"右", "K6"},  {"ENTER", "K7"},
                         {"REC", "K3"},  {"停止", "K2"}, {"再生", "K1"}};

QString KeySelector(const char* name) {
  return QStringLiteral("button.key[aria-label=\"%1\"]").arg(QString::fromUtf8(name));
}

const QString kLive = QStringLiteral("!document.body.classList.contains('offline')");
const QString kOffline = QStringLiteral("document.body.classList.contains('offline')");
const QString kRemote = QStringLiteral("!document.querySelector('[data-unit=\"0\"] .disconnect').disabled");
const QString kLamp = QStringLiteral("document.querySelector('[data-unit=\"0\"] .led')");
const QString kDisplay = QStringLiteral("document.querySelector('[data-unit=\"0\"] .lcd').textContent");

class LivePage : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(folder_.isValid());
    const std::string ports = folder_.filePath(QStringLiteral("ports")).toStdString();
    const std::string settings = folder_.filePath(QStringLiteral("settings")).toStdString();
    std::filesystem::create_directories(ports);
    std::filesystem::create_directories(settings);
    unit_ = StartRecorder(1, ports);
    ASSERT_TRUE(unit_);
    ASSERT_NO_FATAL_FAILURE(StartServer(ports, settings));
    ASSERT_FALSE(base_.empty()) << "KolvenWeb did not start; it wrote:\n" << Log();
  }

  void TearDown() override {
    page_.reset();
    // Ended by SIGTERM, it exits 128 + 15; anything else (a crash, a
    // sanitizer's report) is a fault the test saw.
    if (!base_.empty()) {
      EXPECT_EQ(server_.Stop(), 143) << Log();
    }
    if (unit_) unit_->Stop();
    BrowserTest::TearDown();
  }

  // On a free loopback port of its choice; the start link names it.
  // KOLVEN_WEB_UNDER_TEST names another program to start in its place (the
  // Windows build runs these tests against KolvenWeb.exe under Wine).
  void StartServer(const std::string& ports, const std::string& settings) {
    const char* other = std::getenv("KOLVEN_WEB_UNDER_TEST");
    std::string error;
    const bool started = server_.Start(
        other != nullptr && *other != '\0' ? other : KOLVEN_WEB_EXE, {"--port", "1", "--listen", "127.0.0.1:0"},
        {"KOLVEN_PORTS_DIR=" + ports, "KOLVEN_SETTINGS_DIR=" + settings, "LANG=C.UTF-8"},
        [this](const std::string& line) { OnOutput(line); }, [this](const std::string& line) { OnLog(line); }, &error);
    ASSERT_TRUE(started) << error;
    const std::string link = FirstLink(30s);
    const std::size_t path = link.find("/login?");
    if (path != std::string::npos) base_ = link.substr(0, path);
  }

  // "Open http://127.0.0.1:PORT/login?token=T (works once)": a new one after each use.
  void OnOutput(const std::string& line) {
    const std::size_t start = line.find("http://");
    const std::size_t end = line.find(' ', start);
    if (start == std::string::npos || end == std::string::npos) return;
    std::lock_guard lock(mutex_);
    links_.push_back(line.substr(start, end - start));
    changed_.notify_all();
  }
  void OnLog(const std::string& line) {
    std::lock_guard lock(mutex_);
    log_ += line + '\n';
    if (log_.size() > 64 * 1024) log_.erase(0, log_.size() - 64 * 1024);
  }
  std::string Log() {
    std::lock_guard lock(mutex_);
    return log_;
  }
  // The link waiting to be used, left for NextLink.
  std::string FirstLink(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [this] { return !links_.empty(); })) return {};
    return links_.front();
  }
  std::string NextLink(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [this] { return !links_.empty(); })) return {};
    std::string link = links_.front();
    links_.pop_front();
    return link;
  }

  // Logs `page` in with a fresh start link and waits until it is live and
  // shows the front panel (its state follows the page's hello).
  void LogIn(BrowserPage& page) {
    const std::string link = NextLink(10s);
    ASSERT_FALSE(link.empty()) << "no start link; the server wrote:\n" << Log();
    std::string error;
    ASSERT_TRUE(page.SetLanguage(QStringLiteral("ja"), &error)) << error;
    ASSERT_TRUE(page.Navigate(link, &error)) << error;
    ASSERT_TRUE(
        Until(page, kLive + QStringLiteral(" && document.querySelector('[data-unit=\"0\"] .led') !== null"), 10s))
        << Log();
  }

  void ClickOn(BrowserPage& page, const QString& selector) {
    std::string error;
    ASSERT_TRUE(page.Click(selector, &error)) << error;
  }

  // Takes control and brings the front panel into remote mode.
  void TakeControlAndConnect(BrowserPage& page) {
    ClickOn(page, QStringLiteral("#take"));
    ASSERT_TRUE(Until(page, QStringLiteral("document.getElementById('take').disabled")));
    ASSERT_TRUE(Until(page, QStringLiteral("!document.querySelector('[data-unit=\"0\"] .connect').disabled"), 10s));
    ClickOn(page, QStringLiteral("[data-unit=\"0\"] .connect"));
    ASSERT_TRUE(Until(page, kRemote, 15s)) << Log();
    ASSERT_TRUE(unit_->WaitForRemote(true, 10s));
  }

  std::size_t Count(const char* command) const { return unit_->transcript().CommandCount(command); }

  QTemporaryDir folder_;
  std::unique_ptr<sim::Recorder> unit_;
  ChildProcess server_;
  std::string base_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> links_;
  std::string log_;
};

TEST_F(LivePage, EachKeyClickedReachesTheUnitOnceAsItsKey) {
  ASSERT_NO_FATAL_FAILURE(LogIn(*page_));
  ASSERT_NO_FATAL_FAILURE(TakeControlAndConnect(*page_));
  for (const Key& key : kKeys) {
    ClickOn(*page_, KeySelector(key.name));
    EXPECT_TRUE(unit_->transcript().WaitForCommand(key.command, 10s)) << key.name;
  }
  // The line keeps order: a key sent twice would have arrived before the last.
  for (const Key& key : kKeys) EXPECT_EQ(Count(key.command), 1u) << key.name;
}

// The desktop's keyboard keys press the recorder's keys, once per press.
TEST_F(LivePage, KeyboardKeysPressTheKeysAsOnTheDesktop) {
  ASSERT_NO_FATAL_FAILURE(LogIn(*page_));
  ASSERT_NO_FATAL_FAILURE(TakeControlAndConnect(*page_));
  Eval("document.activeElement.blur()");
  struct Press {
    const char* key;
    int code;
    const char* command;
  };
  for (const Press& press :
       {Press{"F5", 116, "K4"}, Press{"ArrowLeft", 37, "K5"}, Press{"ArrowRight", 39, "K6"}, Press{"Enter", 13, "K7"},
        Press{"F9", 120, "K3"}, Press{"F10", 121, "K2"}, Press{"F11", 122, "K1"}}) {
    std::string error;
    ASSERT_TRUE(page_->PressKey(QString::fromLatin1(press.key), press.code, &error)) << error;
    EXPECT_TRUE(unit_->transcript().WaitForCommand(press.command, 10s)) << press.key;
  }
  for (const Key& key : kKeys) EXPECT_EQ(Count(key.command), 1u) << key.name;
}

TEST_F(LivePage, ADisplayLineFromTheUnitAppearsInThePagesText) {
  ASSERT_NO_FATAL_FAILURE(LogIn(*page_));
  ASSERT_NO_FATAL_FAILURE(TakeControlAndConnect(*page_));
  unit_->SendLine("A40WEB 4711 ~\x7f");  // the unit's ~ and DEL show as « and »
  ASSERT_TRUE(Until(kDisplay + ".split('\\n')[1].startsWith('WEB 4711 «»')"))
      << Eval(kDisplay).toString().toStdString();
  EXPECT_EQ(Eval(kDisplay).toString().split(QLatin1Char('\n')).value(0), QString::fromStdString(unit_->Row(0)));
}

TEST_F(LivePage, TheLampFlickersOnlyInRemoteModeWithDmx) {
  unit_->SetDmx(sim::DmxMode::On);
  ASSERT_NO_FATAL_FAILURE(LogIn(*page_));
  // Not in remote mode: steady green (a flicker is lime or black, never green).
  EXPECT_EQ(Eval(kLamp + ".className").toString(), "led green");
  EXPECT_EQ(Eval(kLamp + ".getAttribute('aria-label')").toString(), "DMX 受信なし");
  ASSERT_NO_FATAL_FAILURE(TakeControlAndConnect(*page_));
  ASSERT_TRUE(Until(kLamp + ".classList.contains('lime')", 10s));
  ASSERT_TRUE(Until(kLamp + ".classList.contains('black')"));
  ASSERT_TRUE(Until(kLamp + ".classList.contains('lime')"));
  EXPECT_EQ(Eval(kLamp + ".getAttribute('aria-label')").toString(), "DMX 受信中");
  unit_->SetDmx(sim::DmxMode::Off);
  ASSERT_TRUE(Until(kLamp + ".getAttribute('aria-label') === 'DMX 受信なし'", 10s));
  EXPECT_EQ(Eval(kLamp + ".className").toString(), "led green");
  unit_->SetDmx(sim::DmxMode::On);
  ASSERT_TRUE(Until(kLamp + ".getAttribute('aria-label') === 'DMX 受信中'", 10s)) << Log();
  ClickOn(*page_, QStringLiteral("[data-unit=\"0\"] .disconnect"));
  ASSERT_TRUE(Until(QStringLiteral("document.querySelector('[data-unit=\"0\"] .disconnect').disabled"), 10s));
  EXPECT_EQ(Eval(kLamp + ".className").toString(), "led green");
}

TEST_F(LivePage, TakingControlPassesItOnAndRefusesTheOtherPagesKeysVisibly) {
  ASSERT_NO_FATAL_FAILURE(LogIn(*page_));
  const auto other = OpenPage();
  ASSERT_TRUE(other);
  ASSERT_NO_FATAL_FAILURE(LogIn(*other));
  ASSERT_NO_FATAL_FAILURE(TakeControlAndConnect(*page_));
  ASSERT_TRUE(
      Until(*other, QStringLiteral("document.getElementById('holder').textContent === '操作権: 他のブラウザー'")));

  ClickOn(*other, KeySelector("REC"));
  ASSERT_TRUE(Until(*other, QStringLiteral("document.getElementById('notice').textContent === '操作権がありません'")));
  ClickOn(*page_, KeySelector("MENU"));
  ASSERT_TRUE(unit_->transcript().WaitForCommand("K4", 10s));
  EXPECT_EQ(Count("K3"), 0u);  // refused before MENU was even pressed

  ClickOn(*other, QStringLiteral("#take"));
  ASSERT_TRUE(Until(*page_, QStringLiteral("document.getElementById('notice').textContent === "
                                           "'他のブラウザーが操作権を取りました'")));
  EXPECT_EQ(Eval("document.getElementById('holder').textContent").toString(), "操作権: 他のブラウザー");
  ClickOn(*other, KeySelector("REC"));
  EXPECT_TRUE(unit_->transcript().WaitForCommand("K3", 10s));
  ClickOn(*page_, KeySelector("停止"));
  ASSERT_TRUE(Until(QStringLiteral("document.getElementById('notice').textContent === '操作権がありません'")));
  ClickOn(*other, KeySelector("再生"));
  ASSERT_TRUE(unit_->transcript().WaitForCommand("K1", 10s));
  EXPECT_EQ(Count("K2"), 0u);
}

TEST_F(LivePage, TenSecondsOfflineThenLiveAgainWithNothingReplayed) {
  ASSERT_NO_FATAL_FAILURE(LogIn(*page_));
  ASSERT_NO_FATAL_FAILURE(TakeControlAndConnect(*page_));
  ClickOn(*page_, KeySelector("MENU"));
  ASSERT_TRUE(unit_->transcript().WaitForCommand("K4", 10s));

  std::string error;
  ASSERT_TRUE(page_->SetOffline(true, &error)) << error;
  ASSERT_TRUE(Until(kOffline, 10s));
  EXPECT_EQ(Eval("document.getElementById('live').textContent").toString(), "オフライン: 再接続しています…");
  EXPECT_TRUE(Eval("Array.from(document.querySelectorAll('.key')).every((k) => k.disabled)").toBool());
  ClickOn(*page_, KeySelector("REC"));  // pressed while offline: goes nowhere, now or later
  // Meanwhile the unit's display changes; the page must show it once back.
  unit_->SendLine("A40BACK AGAIN      ");
  // The scenario: the network stays away for ten seconds.
  std::this_thread::sleep_for(10s);
  ASSERT_TRUE(page_->SetOffline(false, &error)) << error;
  ASSERT_TRUE(Until(kLive, 10s)) << Log();
  ASSERT_TRUE(Until(kDisplay + ".endsWith('BACK AGAIN      ')", 10s));
  ASSERT_TRUE(Until(kRemote));

  // Control survived the reconnect; the next key goes through, nothing else.
  ClickOn(*page_, KeySelector("ENTER"));
  ASSERT_TRUE(unit_->transcript().WaitForCommand("K7", 10s)) << Log();
  EXPECT_EQ(Count("K4"), 1u);
  EXPECT_EQ(Count("K3"), 0u);
}

TEST_F(LivePage, NotLoggedInShowsTheLoginFormAndSaysWhenThePasswordIsWrong) {
  std::string error;
  ASSERT_TRUE(page_->SetLanguage(QStringLiteral("en"), &error)) << error;
  ASSERT_TRUE(page_->Navigate(base_ + "/", &error)) << error;
  ASSERT_TRUE(Until(QStringLiteral("!document.getElementById('login').hidden")));
  EXPECT_TRUE(Eval(kOffline).toBool());
  Eval("document.getElementById('password').value = 'not the password'");
  ClickOn(*page_, QStringLiteral("#login-button"));
  ASSERT_TRUE(Until(QStringLiteral("document.getElementById('login-error').textContent === 'Wrong password'")));
  EXPECT_TRUE(Eval(kOffline).toBool());
  // The start link logs the same browser in: the form goes, the panel is live.
  ASSERT_NO_FATAL_FAILURE(LogIn(*page_));
  EXPECT_TRUE(Eval("document.getElementById('login').hidden").toBool());
}

TEST_F(LivePage, ProgramListAsATableWithItsDownloadsAndTheFirmwareVersion) {
  ASSERT_NO_FATAL_FAILURE(LogIn(*page_));
  ASSERT_NO_FATAL_FAILURE(TakeControlAndConnect(*page_));
  ASSERT_TRUE(Until(QStringLiteral("document.querySelector('.firmware').textContent.startsWith('ZODOVUD V')"), 10s));
  EXPECT_EQ(Eval("document.querySelector('.firmware').textContent").toString(), "ZODOVUD V1.40");
  ClickOn(*page_, QStringLiteral("[data-unit=\"0\"] .list"));
  ASSERT_TRUE(Until(QStringLiteral("document.querySelectorAll('#program-lines tr').length > 0"), 15s)) << Log();
  // The table shows what the JSON download holds, line for line.
  const QJsonValue same = Eval(
      "fetch(document.getElementById('json').href).then((r) => r.json()).then((list) =>"
      "  JSON.stringify(list.lines.map((l) => [l.text, l.grey])) === JSON.stringify(Array.from("
      "    document.querySelectorAll('#program-lines td'), (td) => [td.textContent, td.classList.contains('grey')])))");
  EXPECT_TRUE(same.toBool());
  EXPECT_EQ(Eval("fetch(document.getElementById('csv').href).then((r) => r.status)").toInt(), 200);
}

TEST_F(LivePage, ReleasePortHandsItOverAndTakesItBack) {
  ASSERT_NO_FATAL_FAILURE(LogIn(*page_));
  ASSERT_NO_FATAL_FAILURE(TakeControlAndConnect(*page_));
  const QString release = QStringLiteral("document.querySelector('[data-unit=\"0\"] .release')");
  ClickOn(*page_, QStringLiteral("[data-unit=\"0\"] .release"));
  ASSERT_TRUE(Until(release + ".textContent === 'ポートを取り戻す'")) << Log();
  EXPECT_TRUE(unit_->WaitForRemote(false, 10s));  // disconnected before the port was closed
  EXPECT_EQ(Eval("document.querySelector('[data-unit=\"0\"] .status').textContent").toString(), "NG");
  EXPECT_EQ(Eval("document.querySelector('[data-unit=\"0\"] .reason').textContent").toString(),
            "ポートは解放されています");
  EXPECT_TRUE(Eval("document.querySelector('[data-unit=\"0\"] .connect').disabled").toBool());
  ClickOn(*page_, QStringLiteral("[data-unit=\"0\"] .release"));
  ASSERT_TRUE(Until(QStringLiteral("!document.querySelector('[data-unit=\"0\"] .connect').disabled"))) << Log();
  EXPECT_EQ(Eval("document.querySelector('[data-unit=\"0\"] .status').textContent").toString(), "OK");
  EXPECT_EQ(Eval(release + ".textContent").toString(), "ポートを解放");
}

struct Screen {
  const char* name;
  int width;
  int height;
  bool touch;
};

void PrintTo(const Screen& screen, std::ostream* out) { *out << screen.name; }

class LivePageSizes : public LivePage, public testing::WithParamInterface<Screen> {};

// At each size the panel goes live and a key pressed (a finger's tap on a
// phone or tablet) reaches the unit once.
TEST_P(LivePageSizes, KeysActAtEachSize) {
  const Screen& screen = GetParam();
  std::string error;
  ASSERT_TRUE(page_->SetViewport(screen.width, screen.height, screen.touch, &error)) << error;
  ASSERT_NO_FATAL_FAILURE(LogIn(*page_));
  ASSERT_NO_FATAL_FAILURE(TakeControlAndConnect(*page_));
  ASSERT_TRUE(screen.touch ? page_->Tap(KeySelector("ENTER"), &error) : page_->Click(KeySelector("ENTER"), &error))
      << error;
  ASSERT_TRUE(unit_->transcript().WaitForCommand("K7", 10s));
  unit_->SendLine("A40SIZE " + std::string(screen.name));
  ASSERT_TRUE(Until(kDisplay + QStringLiteral(".includes('SIZE %1')").arg(QString::fromLatin1(screen.name))));
  Eval("scrollTo(0, 0)");
  SaveScreenshot(*page_, std::string("live-") + screen.name + "-ja");
  ClickOn(*page_, QStringLiteral("#lang"));
  Eval("scrollTo(0, 0)");
  SaveScreenshot(*page_, std::string("live-") + screen.name + "-en");
  EXPECT_EQ(Count("K7"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Screens, LivePageSizes,
                         testing::Values(Screen{"phone", 360, 640, true}, Screen{"tablet", 1024, 768, true},
                                         Screen{"desktop", 1440, 900, false}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kolven::test
