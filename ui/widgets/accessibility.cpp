/*
 * Presents the panel's own widgets to assistive technology. Once the factory is installed, Qt asks
 * it for an interface by class name, and it wraps the widget in a matching adapter or returns
 * null. The adapters keep no copy of the widget's state: text, choice, keys and pressed state are
 * read from the widget at the moment of the call. Changes are reported separately, through
 * AnnounceTextUpdate.
 */
#include "accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QComboBox>
#include <QKeySequence>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <mutex>

#include "glyph_button.h"
#include "lcd_view.h"
#include "rcv_led.h"
#include "selector.h"

namespace kolven::ui {
namespace {

// The display: one static text of both rows; the cells are not children.
class DisplayAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit DisplayAccessible(LcdView* view) : QAccessibleWidget(view, QAccessible::StaticText) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast matters: the result travels as void*, so it has to point at the second base class
    // and not at the start of the object.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  // This and the next three answers must agree, or a screen reader walking the tree would come
  // upon cells that the count denies.
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  // Nothing can be selected or moved: the display shows what the unit sends.
  void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return view().cursorOffset(); }
  void setCursorPosition(int) override {}
  void scrollToSubstring(int, int) override {}

  QString text(int startOffset, int endOffset) const override {
    // The end offset is exclusive: 3 to 8 gives the five characters at 3 to 7.
    return view().text().mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return static_cast<int>(view().text().size()); }
  QRect characterRect(int offset) const override {
    // An offset that belongs to no cell gets an empty rectangle. For the others the cell's place
    // in the widget is turned into screen coordinates, which this interface works in.
    const int k = LcdView::CellAt(offset);
    if (k < 0) return QRect();
    const QRect cell = LcdView::CellGeometry(k);
    return QRect(view().mapToGlobal(cell.topLeft()), cell.size());
  }
  int offsetAtPoint(const QPoint& point) const override {
    const QPoint local = view().mapFromGlobal(point);
    // Tries the cells one by one in widget coordinates and answers with a text offset, not a cell
    // number; a point outside every cell gives -1.
    for (int k = 0; k < LcdModel::kCells; ++k)
      if (LcdView::CellGeometry(k).contains(local)) return LcdView::TextOffset(k);
    return -1;
  }
  // Reports no attributes, over an empty range at the offset asked for.
  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = offset;
    return QString();
  }
  using QAccessibleWidget::text;

 private:
  // The cast holds because the constructor accepts nothing but an LcdView.
  const LcdView& view() const { return *static_cast<const LcdView*>(widget()); }
};

// A panel button: pressed by its action, with the keyboard keys of the action
// it runs (the recorder keys answer F5, ←, →, Enter, F9, F10, F11).
class PanelButtonAccessible final : public QAccessibleWidget {
 public:
  explicit PanelButtonAccessible(PanelButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

  QString text(QAccessible::Text type) const override {
    // Only the first shortcut fits here; value(0) gives an empty string when there is none.
    // keyBindingsForAction reports the whole list.
    if (type == QAccessible::Accelerator) return keys().value(0);
    return QAccessibleWidget::text(type);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.pressed = button().isDown();
    return state;
  }
  // The name added here must be one that doAction handles and keyBindingsForAction knows.
  QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
  void doAction(const QString& name) override {
    if (name == pressAction()) {
      button().click();  // does nothing while the button is disabled
      return;
    }
    QAccessibleWidget::doAction(name);
  }
  QStringList keyBindingsForAction(const QString& name) const override {
    return name == pressAction() ? keys() : QAccessibleWidget::keyBindingsForAction(name);
  }

 private:
  PanelButton& button() const { return *static_cast<PanelButton*>(widget()); }
  // Looked up afresh on each call, so changed shortcuts show at once. A button without a default
  // action has no keys.
  QStringList keys() const {
    QStringList keys;
    if (const QAction* action = button().defaultAction())
      for (const QKeySequence& key : action->shortcuts()) keys << key.toString(QKeySequence::NativeText);
    return keys;
  }
};

// A selector: named by its caption, its choice as the value, its list as the
// one child, opened by its press action.
class SelectorAccessible final : public QAccessibleWidget {
 public:
  explicit SelectorAccessible(Selector* selector) : QAccessibleWidget(selector, QAccessible::ComboBox) {}

  QString text(QAccessible::Text type) const override {
    if (type == QAccessible::Value) return selector().currentText();
    return QAccessibleWidget::text(type);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    // The popup list's own visibility tells whether the selector is open; collapsed is kept as the
    // exact opposite.
    state.expanded = selector().view()->isVisible();
    state.collapsed = !state.expanded;
    return state;
  }
  int childCount() const override { return 1; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 ? QAccessible::queryAccessibleInterface(selector().view()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    // Compares the objects behind the interfaces, not the interface pointers, and accepts the same
    // list view that child(0) returns.
    return child != nullptr && child->object() == selector().view() ? 0 : -1;
  }
  QStringList actionNames() const override {
    return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& name) override {
    // Both names offered by actionNames open the list; anything else goes to the base class.
    if (name == showMenuAction() || name == pressAction()) {
      selector().showPopup();
      return;
    }
    QAccessibleWidget::doAction(name);
  }

 private:
  Selector& selector() const { return *static_cast<Selector*>(widget()); }
};

// Called by Qt for each class name of `object`, most derived first.
QAccessibleInterface* PanelWidgetFactory(const QString& className, QObject* object) {
  if (className == QLatin1String(LcdView::staticMetaObject.className()))
    return new DisplayAccessible(static_cast<LcdView*>(object));
  if (className == QLatin1String(Selector::staticMetaObject.className()))
    return new SelectorAccessible(static_cast<Selector*>(object));
  // The lamp as a picture named by its state: the accessibility bus has no
  // role for Qt's Indicator, and a screen reader passes over an unknown one.
  if (className == QLatin1String(RcvLed::staticMetaObject.className()))
    return new QAccessibleWidget(static_cast<RcvLed*>(object), QAccessible::Graphic);
  // A class derived from PanelButton is served here too: when its own name finds no match, Qt goes
  // on to the name of its base class.
  if (className == QLatin1String(PanelButton::staticMetaObject.className()))
    return new PanelButtonAccessible(static_cast<PanelButton*>(object));
  // Null leaves the object to other factories and to Qt's own interfaces.
  return nullptr;
}

}  // namespace

void InstallAccessibleInterfaces() {
  static std::once_flag installed;
  // PanelButton's constructor comes here for every button; only the first call registers the
  // factory.
  std::call_once(installed, [] { QAccessible::installFactory(PanelWidgetFactory); });
}

// Strips the common start and the common end and reports what is left. "TEMPO 120" to "TEMPO 130"
// has head 7 and tail 1, so the event says that at offset 7 "2" was replaced by "3".
void AnnounceTextUpdate(QObject& object, const QString& before, const QString& after) {
  const auto shorter = std::min(before.size(), after.size());
  qsizetype head = 0;
  while (head < shorter && before[head] == after[head]) ++head;
  // The tail may not reach back into the head: for "aa" to "aaa" the head is 2 and the tail stays
  // 0, giving one inserted "a". Without the limit the removed length would turn negative.
  qsizetype tail = 0;
  while (tail < shorter - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
  QAccessibleTextUpdateEvent event(&object, static_cast<int>(head), before.mid(head, before.size() - head - tail),
                                   after.mid(head, after.size() - head - tail));
  QAccessible::updateAccessibility(&event);
}

}  // namespace kolven::ui
