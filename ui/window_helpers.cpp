/*
 * Tests whether a point hits the bare form, and uses two event filters for what the form would
 * otherwise miss: one forwards context menu events from disabled buttons, the other holds a
 * message until the first expose. Both filters become children of the form, so neither outlives
 * it.
 */
#include "window_helpers.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QWidget>
#include <QWindow>
#include <QtGlobal>

namespace kolven::ui {
namespace {

class DisabledButtonMenuRelay : public QObject {
 public:
  explicit DisabledButtonMenuRelay(QWidget& form) : QObject(&form), form_(form) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() != QEvent::ContextMenu || widget == nullptr || widget->isEnabled()) return false;
    const auto* menu = static_cast<QContextMenuEvent*>(event);
    // The local position is remapped because the event arrived in the button's coordinates; the
    // global one stays as it is.
    QContextMenuEvent relayed(menu->reason(), form_.mapFromGlobal(menu->globalPos()), menu->globalPos(),
                              menu->modifiers());
    QCoreApplication::sendEvent(&form_, &relayed);
    return true;
  }

 private:
  QWidget& form_;
};

// Runs `exposed` once, when `window` is first exposed, then goes away.
class ExposeWatcher : public QObject {
 public:
  ExposeWatcher(QWindow& window, std::function<void()> exposed) : window_(window), exposed_(std::move(exposed)) {
    window.installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Expose && window_.isExposed() && exposed_) {
      // Moved out and cleared first, so that a further expose arriving during the call cannot run
      // it twice.
      auto exposed = std::move(exposed_);
      exposed_ = nullptr;
      deleteLater();
      exposed();
    }
    return false;
  }

 private:
  QWindow& window_;
  std::function<void()> exposed_;
};

}  // namespace

bool OnBareBackground(const QWidget& form, QPoint point) {
  // childAt() looks through controls that let mouse events pass (the logo):
  // their place is not background either.
  for (const QObject* child : form.children()) {
    const auto* widget = qobject_cast<const QWidget*>(child);
    // Child windows such as dialogs are skipped, as their geometry is in screen coordinates.
    if (widget != nullptr && !widget->isWindow() && widget->isVisible() && widget->geometry().contains(point))
      return false;
  }
  return true;
}

void PostWhenOnScreen(QWidget& form, std::function<void()> message) {
  QWindow* window = form.windowHandle();
  if (window == nullptr || window->isExposed()) {
    QMetaObject::invokeMethod(&form, std::move(message), Qt::QueuedConnection);
    return;
  }
  auto* watcher = new ExposeWatcher(*window, [&form, message = std::move(message)] {
    // Queued rather than called, so the message runs after the expose event has been handled.
    QMetaObject::invokeMethod(&form, message, Qt::QueuedConnection);
  });
  watcher->setParent(&form);
}

void RelayMenusOfDisabledButtons(QWidget& form) {
  auto* relay = new DisabledButtonMenuRelay(form);
  // Only buttons that exist at this call get the filter; ones added later are not relayed.
  for (auto* button : form.findChildren<QAbstractButton*>()) button->installEventFilter(relay);
}

}  // namespace kolven::ui
