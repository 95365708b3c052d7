// The page on its own, loaded from its files: states are fed to render() as
// the server would send them; what shows is read back as the browser has it
// (the DOM, the accessibility tree, the layout). Without a server it never
// goes live, which is also what it shows after losing one.
#include <QJsonArray>
#include <QJsonDocument>

#include "browser_fixture.h"

namespace kolven::test {
namespace {

std::string PageUrl() { return std::string("file://") + KOLVEN_PAGE_DIR + "/index.html"; }

QString Json(const QJsonObject& object) {
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject Lcd(const QString& row1, const QString& row2, QJsonObject cursor = {}) {
  if (cursor.isEmpty()) cursor = {{"row", 0}, {"col", 0}, {"on", false}};
  return {{"rows", QJsonArray{row1, row2}}, {"lit", true}, {"cursor", cursor}};
}

class Page : public BrowserTest {
 protected:
  void Load(const QString& acceptLanguage = QStringLiteral("ja-JP,ja")) {
    std::string error;
    ASSERT_TRUE(page_->SetLanguage(acceptLanguage, &error)) << error;
    ASSERT_TRUE(page_->Navigate(PageUrl(), &error)) << error;
  }
  void Render(const QJsonObject& state) { Eval(QStringLiteral("render(%1)").arg(Json(state))); }

  // How many accessible nodes of `role` carry `name`.
  std::size_t Named(const QString& role, const QString& name) {
    std::string error;
    const auto nodes = page_->AccessibleNodes(role, name, &error);
    EXPECT_EQ(error, "");
    return nodes.size();
  }
  // Whether the one node of `role` named `name` is disabled.
  bool Disabled(const QString& role, const QString& name) {
    std::string error;
    const auto nodes = page_->AccessibleNodes(role, name, &error);
    EXPECT_EQ(nodes.size(), 1u) << role.toStdString() << " " << name.toStdString() << " " << error;
    if (nodes.size() != 1) return false;
    for (const QJsonValue property : nodes[0].value("properties").toArray())
      if (property.toObject().value("name").toString() == QLatin1String("disabled"))
        return property.toObject().value("value").toObject().value("value").toBool();
    return false;
  }
};

TEST_F(Page, DisplayIsOneTextOfBothRowsAsTheUnitSentThem) {
  Load();
  // Rows come as Unicode text; control characters have no glyph and show
  // as blank cells; a short row is padded and a long one cut to 16 cells.
  Render(UnitState(0, {{"lcd", Lcd(QStringLiteral("REC 01 «TAKE» ") + QChar(0x7) + QStringLiteral("x"),
                                   QStringLiteral("BANK A 12:34 ÈÉ more than sixteen"))}}));
  EXPECT_EQ(Named("textbox", "表示"), 1u);
  EXPECT_EQ(Eval("document.querySelector('[aria-label=\"表示\"]').textContent").toString(),
            QStringLiteral("REC 01 «TAKE»  x\nBANK A 12:34 ÈÉ "));

  Render(UnitState(0, {{"lcd", Lcd(QStringLiteral(" DISCONNECTED!  "), QString())}}));
  EXPECT_EQ(Eval("document.querySelector('[aria-label=\"表示\"]').textContent").toString(),
            QStringLiteral(" DISCONNECTED!  \n") + QString(16, QChar(' ')));
}

struct Names {
  const char* acceptLanguage;
  const char* lang;
  std::vector<const char*> keys;  // left to right
  const char* display;
  const char* lamp;
  const char* connect;
  const char* switchTo;  // the language switch's caption
};

void PrintTo(const std::pair<Names, Names>& names, std::ostream* out) { *out << names.first.lang << " first"; }

class PageNames : public Page, public testing::WithParamInterface<std::pair<Names, Names>> {};

// The keys by the names printed on the unit (or what a symbol means), the
// display and the lamp as the desktop window names them; the browser's
// language chooses, the switch changes it.
TEST_P(PageNames, AsTheDesktopInTheBrowsersLanguageAndAfterTheSwitch) {
  const auto& [first, second] = GetParam();
  Load(QString::fromUtf8(first.acceptLanguage));
  Render(UnitState(0));
  for (const Names* names : {&first, &second}) {
    EXPECT_EQ(Eval("document.documentElement.lang").toString(), QString::fromUtf8(names->lang));
    QStringList order;
    for (const char* key : names->keys) {
      EXPECT_EQ(Named("button", QString::fromUtf8(key)), 1u) << key;
      order << QString::fromUtf8(key);
    }
    EXPECT_EQ(
        Eval("Array.from(document.querySelectorAll('.key'), (k) => k.getAttribute('aria-label')).join('|')").toString(),
        order.join(QLatin1Char('|')));
    EXPECT_EQ(Named("textbox", QString::fromUtf8(names->display)), 1u);
    EXPECT_EQ(Named("image", QString::fromUtf8(names->lamp)), 1u);
    EXPECT_EQ(Named("button", QString::fromUtf8(names->connect)), 1u);
    if (names == &first) {
      std::string error;
      ASSERT_TRUE(page_->Click(QStringLiteral("#lang"), &error)) << error;
      EXPECT_EQ(Eval("document.getElementById('lang').textContent").toString(), QString::fromUtf8(second.switchTo));
    }
  }
  // The choice is kept for the next visit.
  std::string error;
  ASSERT_TRUE(page_->Navigate(PageUrl(), &error)) << error;
  EXPECT_EQ(Eval("document.documentElement.lang").toString(), QString::fromUtf8(second.lang));
}

const Names kJapanese{"ja-JP,ja;q=0.9,en;q=0.5",
                      "ja",
                      {"MENU", "左", "右", "ENTER", "REC", "停止", "再生"},
                      "表示",
                      "DMX 受信なし",
                      "接続",
                      "English"};
const Names kEnglish{"en-GB,en;q=0.8",
                     "en",
                     {"MENU", "Left", "Right", "ENTER", "REC", "Stop", "Play"},
                     "Display",
                     "DMX not receiving",
                     "Connect to the recorder (remote mode on)",
                     "日本語"};

INSTANTIATE_TEST_SUITE_P(BothLanguages, PageNames,
                         testing::Values(std::pair{kJapanese, kEnglish}, std::pair{kEnglish, kJapanese}),
                         [](const auto& param) { return std::string(param.param.first.lang) + "First"; });

TEST_F(Page, NotLiveSaysSoAndDisablesEveryControl) {
  Load();
  Render(UnitState(0));  // remote mode: live, its keys would be on
  Render(UnitState(1));
  EXPECT_EQ(Eval("document.getElementById('live').textContent").toString(),
            QStringLiteral("オフライン: 再接続しています…"));
  for (const char* key : {"MENU", "左", "右", "ENTER", "REC", "停止", "再生"})
    EXPECT_TRUE(Disabled("button", QString::fromUtf8(key))) << key;
  EXPECT_TRUE(Disabled("button", "操作権を取る"));
  EXPECT_EQ(Eval("Array.from(document.querySelectorAll('main button')).filter((b) => !b.disabled).length").toInt(-1),
            0);
}

TEST_F(Page, PortStatusShowsNgWithItsReason) {
  Load();
  const QString reason = QStringLiteral("COM2 は他のプログラムが使用中です (KolvenUtl)。");
  Render(UnitState(0, {{"portOk", false}, {"reason", reason}, {"remote", false}}));
  Render(UnitState(1, {{"port", 0}, {"portOk", false}, {"remote", false}}));
  EXPECT_EQ(Eval("document.querySelector('[data-unit=\"0\"] .status').textContent").toString(), "NG");
  EXPECT_EQ(Eval("document.querySelector('[data-unit=\"0\"] .reason').textContent").toString(), reason);
  EXPECT_EQ(Eval("document.querySelector('[data-unit=\"1\"] .status').textContent").toString(), "--");
  Render(UnitState(0, {{"remote", false}}));
  EXPECT_EQ(Eval("document.querySelector('[data-unit=\"0\"] .status').textContent").toString(), "OK");
  EXPECT_EQ(Eval("document.querySelector('[data-unit=\"0\"] .reason').textContent").toString(), "");
}

TEST_F(Page, SlaveMonitorsFollowTheFrontPanelInTheirOrder) {
  Load(QStringLiteral("en"));
  for (const int unit : {3, 1, 0, 2}) Render(UnitState(unit));
  EXPECT_EQ(Eval("Array.from(document.querySelectorAll('.unit .title'), (t) => t.textContent).join('|')").toString(),
            "VARNELOT|Slave 1|Slave 2|Slave 3");
  // Only the front panel has keys.
  EXPECT_EQ(Eval("document.querySelectorAll('.key').length").toInt(), 7);
}

// What a peer may send that is not a state the page knows: no exception,
// nothing drawn from it, the page goes on.
TEST_F(Page, StrangeStatesAreIgnoredOrDrawnBlank) {
  Load();
  for (const char* state : {"null", "42", "{}", "{\"unit\": 8}", "{\"unit\": -1}", "{\"unit\": \"0\"}"}) {
    Eval(QStringLiteral("render(%1)").arg(QString::fromLatin1(state)));
    EXPECT_EQ(Eval("document.querySelectorAll('.unit').length").toInt(-1), 0) << state;
  }
  Eval("render({unit: 0, lcd: {rows: [5, null], cursor: {row: 9, col: -1, on: true}}, dmx: 'yes'})");
  EXPECT_EQ(Eval("document.querySelector('.lcd').textContent").toString(),
            QString(16, QChar(' ')) + QLatin1Char('\n') + QString(16, QChar(' ')));
  EXPECT_EQ(Eval("document.querySelector('.led').className").toString(), "led green");
  Render(UnitState(0));
  EXPECT_EQ(Eval("document.querySelectorAll('.unit').length").toInt(), 1);
}

TEST_F(Page, CursorBlinksOnItsCellAndStopsWhenSwitchedOff) {
  Load();
  Render(UnitState(0, {{"lcd", Lcd(QStringLiteral("PRG 01"), QStringLiteral("SPEED 100"),
                                   {{"row", 1}, {"col", 3}, {"on", true}})}}));
  const QString cell = QStringLiteral("document.querySelectorAll('.cell')[19]");
  ASSERT_TRUE(Until(cell + ".classList.contains('cursor')"));
  ASSERT_TRUE(Until("!" + cell + ".classList.contains('cursor')"));
  ASSERT_TRUE(Until(cell + ".classList.contains('cursor')"));
  EXPECT_EQ(Eval("document.querySelectorAll('.cursor').length").toInt(), 1);
  Render(UnitState(0, {{"lcd", Lcd(QStringLiteral("PRG 01"), QStringLiteral("SPEED 100"))}}));
  EXPECT_EQ(Eval("document.querySelectorAll('.cursor').length").toInt(-1), 0);
}

struct Screen {
  const char* name;
  int width;
  int height;
  bool mobile;
};

void PrintTo(const Screen& screen, std::ostream* out) { *out << screen.name; }

class PageSizes : public Page, public testing::WithParamInterface<Screen> {};

// Every control large enough for a finger, taps without the double-tap
// delay, and nothing wider than the screen.
TEST_P(PageSizes, FitsWithControlsLargeEnoughToTap) {
  const Screen& screen = GetParam();
  std::string error;
  ASSERT_TRUE(page_->SetViewport(screen.width, screen.height, screen.mobile, &error)) << error;
  for (const char* lang : {"ja", "en"}) {
    Load(QString::fromLatin1(lang));
    Render(UnitState(0, {{"lcd", Lcd(QStringLiteral("  VARNELOT  «»  "), QStringLiteral("PRG 01  SPEED100"),
                                     {{"row", 0}, {"col", 2}, {"on", true}})}}));
    for (int unit = 1; unit <= 2; ++unit) Render(UnitState(unit, {{"remote", false}}));
    Eval(
        "document.getElementById('login').hidden = false;"  // as it is before a login
        "document.getElementById('programs').hidden = false");
    const QJsonArray small =
        Eval(
            "Array.from(document.querySelectorAll('button, a, input')).filter((c) => c.offsetParent !== null)"
            ".map((c) => { const r = c.getBoundingClientRect();"
            "  return r.width < 44 || r.height < 44 ? (c.id || c.className || c.textContent) + ' ' + r.width + 'x'"
            "    + r.height : ''; }).filter((s) => s)")
            .toArray();
    EXPECT_TRUE(small.isEmpty()) << lang << ": " << QJsonDocument(small).toJson().toStdString();
    EXPECT_EQ(Eval("Array.from(document.querySelectorAll('button, a, input'))"
                   ".filter((c) => getComputedStyle(c).touchAction !== 'manipulation').length")
                  .toInt(-1),
              0);
    EXPECT_LE(Eval("document.documentElement.scrollWidth").toInt(), screen.width) << lang;
    Eval("document.getElementById('login').hidden = true");
    SaveScreenshot(*page_, std::string("page-") + screen.name + "-" + lang);
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, PageSizes,
                         testing::Values(Screen{"phone", 360, 640, true}, Screen{"tablet", 1024, 768, true},
                                         Screen{"desktop", 1440, 900, false}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kolven::test
