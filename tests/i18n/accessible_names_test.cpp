// What a screen reader reads of the real windows, in each language: every
// control found in the accessibility tree has a name that is not blank, the
// texts are in the interface's language, the recorder keys expose their
// keyboard keys, and the display is one text without its cells.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

#include <map>
#include <ostream>

#include "ded_eza_form.h"
#include "glyph_button.h"
#include "kolven_form.h"
#include "language.h"
#include "language_desk.h"
#include "lcd_view.h"
#include "rcv_led.h"
#include "serial.h"
#include "support/fakes.h"

namespace kolven::ui {
namespace {

// Blank: nothing left once spaces are trimmed, the ideographic space U+3000 included.
bool Blank(const QString& text) {
  for (const QChar c : text)
    if (!c.isSpace() && c != QChar(0x3000)) return false;
  return true;
}

// Whether `text` holds kana or kanji: a Japanese text left untranslated.
bool HasJapanese(const QString& text) {
  for (const QChar c : text)
    if ((c >= QChar(0x3040) && c <= QChar(0x30FF)) || (c >= QChar(0x4E00) && c <= QChar(0x9FFF))) return true;
  return false;
}

struct Node {
  QAccessible::Role role;
  QString name;
  QString description;
  int children;
};

// Every interface of the tree under `root`, by the object name of its object.
std::map<QString, Node> Tree(QWidget& root) {
  std::map<QString, Node> nodes;
  std::vector<QAccessibleInterface*> open{QAccessible::queryAccessibleInterface(&root)};
  while (!open.empty()) {
    QAccessibleInterface* node = open.back();
    open.pop_back();
    if (node == nullptr || !node->isValid()) continue;
    const QString name = node->object() ? node->object()->objectName() : QString();
    nodes[name] =
        Node{node->role(), node->text(QAccessible::Name), node->text(QAccessible::Description), node->childCount()};
    for (int i = 0; i < node->childCount(); ++i) open.push_back(node->child(i));
  }
  return nodes;
}

class AccessibleNames : public testing::TestWithParam<Language> {
 protected:
  void SetUp() override { ASSERT_TRUE(desk_.Enter(GetParam())); }
  void TearDown() override { desk_.Leave(); }
  QString Settings(const QString& name) const { return desk_.Settings(name); }

  // Checks the controls `expected` (object name, role) are in `tree`, named
  // and described in the language of the test; the display has no children.
  void ExpectNamed(const std::map<QString, Node>& tree,
                   const std::vector<std::pair<const char*, QAccessible::Role>>& expected) const {
    for (const auto& [object, role] : expected) {
      const auto found = tree.find(QString::fromLatin1(object));
      ASSERT_NE(found, tree.end()) << object << " is not in the accessibility tree";
      const Node& node = found->second;
      EXPECT_EQ(node.role, role) << object;
      EXPECT_FALSE(Blank(node.name)) << object << " has the blank name \"" << node.name.toStdString() << "\"";
      if (GetParam() == Language::English) {
        EXPECT_FALSE(HasJapanese(node.name)) << object << ": " << node.name.toStdString();
        EXPECT_FALSE(HasJapanese(node.description)) << object << ": " << node.description.toStdString();
      }
    }
    EXPECT_EQ(tree.at(QStringLiteral("LcdPanel")).children, 0);
    for (int k = 0; k < 32; ++k)
      EXPECT_EQ(tree.count(QStringLiteral("LcdLbl%1").arg(k)), 0U) << "cell " << k << " is in the tree";
  }

  LanguageDesk desk_;
  test::FakePort port_;
  test::FakePacer pacer_{port_};
};

TEST_P(AccessibleNames, FrontPanel) {
  TKolvenForm form(Settings(QStringLiteral("KolvenUtl")), port_, pacer_);
  const auto tree = Tree(form);
  ExpectNamed(tree, {{"PortComboBox", QAccessible::ComboBox},
                     {"BitBtn8", QAccessible::Button},
                     {"BitBtn9", QAccessible::Button},
                     {"SlvComboBox", QAccessible::ComboBox},
                     {"ExitButton", QAccessible::Button},
                     {"RemoteGroupBox", QAccessible::Grouping},
                     {"SlaveGroupBox", QAccessible::Grouping},
                     {"RcvLED", QAccessible::Graphic},
                     {"LcdPanel", QAccessible::StaticText},
                     {"BitBtn1", QAccessible::Button},
                     {"BitBtn2", QAccessible::Button},
                     {"BitBtn3", QAccessible::Button},
                     {"BitBtn4", QAccessible::Button},
                     {"BitBtn5", QAccessible::Button},
                     {"BitBtn6", QAccessible::Button},
                     {"BitBtn7", QAccessible::Button}});
  // The selectors are named by their captions, whatever they show.
  form.SlvComboBox->setCurrentIndex(3);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(form.SlvComboBox)->text(QAccessible::Name),
            form.findChild<QWidget*>(QStringLiteral("Label8"))->property("text").toString());
  EXPECT_EQ(QAccessible::queryAccessibleInterface(form.SlvComboBox)->text(QAccessible::Value), QStringLiteral("3"));
  EXPECT_EQ(tree.at(QStringLiteral("PortComboBox")).name, QStringLiteral("COM"));

  // Each key can be pressed through its interface and names its keyboard keys.
  for (std::size_t i = 0; i < form.KeyButtons.size(); ++i) {
    QAccessibleInterface* key = QAccessible::queryAccessibleInterface(form.KeyButtons[i]);
    QAccessibleActionInterface* actions = key->actionInterface();
    ASSERT_NE(actions, nullptr);
    const QAction* action = form.KeyButtons[i]->defaultAction();
    QStringList expected;
    for (const QKeySequence& shortcut : action->shortcuts()) expected << shortcut.toString(QKeySequence::NativeText);
    EXPECT_FALSE(expected.isEmpty());
    EXPECT_EQ(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()), expected) << i;
    EXPECT_EQ(key->text(QAccessible::Accelerator), expected.front()) << i;
  }
  // The keys are told apart by their names.
  QStringList names;
  for (auto* key : form.KeyButtons) names << QAccessible::queryAccessibleInterface(key)->text(QAccessible::Name);
  names.removeDuplicates();
  EXPECT_EQ(names.size(), TKolvenForm::kKeyCount) << names.join(QLatin1Char(' ')).toStdString();

  // The indicator's name says whether DMX arrives.
  QAccessibleInterface* led = QAccessible::queryAccessibleInterface(form.RcvLED);
  const QString idle = led->text(QAccessible::Name);
  form.RcvLED->setColour(LedColour::Lime);
  const QString receiving = led->text(QAccessible::Name);
  form.RcvLED->setColour(LedColour::Black);  // the flicker's other half
  EXPECT_EQ(led->text(QAccessible::Name), receiving);
  EXPECT_NE(receiving, idle);
  form.RcvLED->setColour(LedColour::Green);
  EXPECT_EQ(led->text(QAccessible::Name), idle);
}

TEST_P(AccessibleNames, SlaveMonitor) {
  TDedEzaForm form(
      QStringLiteral("-3"), [this](const QString& name) { return Settings(name); }, port_, pacer_);
  ExpectNamed(Tree(form), {{"PortComboBox", QAccessible::ComboBox},
                           {"BitBtn8", QAccessible::Button},
                           {"BitBtn9", QAccessible::Button},
                           {"SlvGroupBox", QAccessible::Grouping},
                           {"RcvLED", QAccessible::Graphic},
                           {"LcdPanel", QAccessible::StaticText}});
  EXPECT_EQ(QAccessible::queryAccessibleInterface(form.SlvGroupBox)->text(QAccessible::Name), form.SlaveLabel->text());
}

INSTANTIATE_TEST_SUITE_P(Languages, AccessibleNames, testing::Values(Language::Japanese, Language::English),
                         [](const testing::TestParamInfo<Language>& param) {
                           return param.param == Language::English ? "English" : "Japanese";
                         });

}  // namespace
}  // namespace kolven::ui
