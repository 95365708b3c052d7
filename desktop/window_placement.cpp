#include "window_placement.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include "ini_file.h"

namespace kolven {
namespace {

constexpr char kScaledProperty[] = "kolvenScaled";
constexpr char kDialogBorderProperty[] = "kolvenDialogBorder";

}  // namespace

bool WindowPositionsKnown() { return !QGuiApplication::platformName().startsWith(QStringLiteral("wayland")); }

void SetFormScaled(QWidget& form, bool scaled) { form.setProperty(kScaledProperty, scaled); }

void SetFormDialogBorder(QWidget& form, bool dialogBorder) { form.setProperty(kDialogBorderProperty, dialogBorder); }

namespace {

constexpr char kPendingOuterProperty[] = "kolvenPendingOuter";    // outer bounds asked for
constexpr char kPendingClientProperty[] = "kolvenPendingClient";  // client bounds set for them
constexpr char kFitterName[] = "kolvenFrameFitter";
constexpr int kMaxFrameExtra = 200;  // more than any real frame adds, pixels

// Width and height the window frame adds around the client area: 0 before
// the window system has framed the window, and for borderless windows. A
// frame the window system reports wrongly (negative, or larger than any
// frame) counts as none.
QSize FrameExtra(const QWidget& form) { return OuterBounds(form).size() - form.geometry().size(); }

// True once the window is on screen, where the window system has framed it.
bool IsFramed(const QWidget& form) {
  const QWindow* handle = form.windowHandle();
  return handle != nullptr && handle->isExposed();
}

void PlaceOuter(QWidget& form, const QRect& outer, bool applySize) {
  const QWindow* handle = form.windowHandle();
  if (IsFramed(form) && handle != nullptr) {
    // The client rectangle inside the frame, from the frame's margins as the
    // window system tells them now: the frame position Qt keeps lags behind
    // while a window manager takes a window in.
    const QMargins m = handle->frameMargins();
    const QSize size = applySize ? outer.size() : OuterBounds(form).size();
    form.setGeometry(QRect(outer.left() + m.left(), outer.top() + m.top(),
                           std::max(1, size.width() - m.left() - m.right()),
                           std::max(1, size.height() - m.top() - m.bottom())));
    return;
  }
  form.move(outer.topLeft());  // a top-level move places the frame
  if (applySize) {
    const QSize extra = FrameExtra(form);
    form.resize(std::max(1, outer.width() - extra.width()), std::max(1, outer.height() - extra.height()));
  }
}

// Makes the native window's idea of its rectangle the widget's. A window
// placed while it was being shown can keep the origin as its position on the
// Qt side while the window system has it where it was asked to be; Qt then
// maps positions (combo box lists, dialogs) as if the window sat in the
// screen's corner.
void SyncNativeGeometry(QWidget& form) {
  QWindow* handle = form.windowHandle();
  if (handle != nullptr && handle->handle() != nullptr && handle->geometry() != form.geometry())
    handle->setGeometry(form.geometry());
}

void ApplyOuter(QWidget& form, const QRect& outer, bool applySize) {
  PlaceOuter(form, outer, applySize);
  SyncNativeGeometry(form);
}

// Fits a window to its outer bounds once more when it is first exposed: only
// then does the window system tell the size of its frame. Until then the
// form keeps the bounds asked for as its own (see DescribeForm).
class FrameFitter : public QObject {
 public:
  FrameFitter(QWidget& form, QRect outer, bool applySize)
      : QObject(&form), form_(form), outer_(outer), applySize_(applySize) {
    setObjectName(QString::fromLatin1(kFitterName));
    form.setProperty(kPendingOuterProperty, outer);
    form.setProperty(kPendingClientProperty, form.geometry());
    form.installEventFilter(this);
    WatchWindow();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &form_ && event->type() == QEvent::Show) WatchWindow();
    if (watched == window_ && event->type() == QEvent::Expose && window_->isExposed()) {
      // After the window has handled its expose event: the frame is known then.
      QMetaObject::invokeMethod(
          this, [this] { Fit(); }, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  void WatchWindow() {
    if (window_ != nullptr || form_.windowHandle() == nullptr) return;
    window_ = form_.windowHandle();
    window_->installEventFilter(this);
  }

  void Fit() {
    const QRect asked = form_.property(kPendingClientProperty).toRect();
    if (form_.property(kPendingOuterProperty).toRect() == outer_ && (asked == form_.geometry() || Misscaled(asked))) {
      ApplyOuter(form_, outer_, applySize_);
    }
    SyncNativeGeometry(form_);
    form_.setProperty(kPendingOuterProperty, QVariant());
    form_.setProperty(kPendingClientProperty, QVariant());
    deleteLater();
  }

  // True when the window came up on another screen than the one asked
  // for, or at another size: nobody moved it there. Between monitors of
  // different scale the window system reports a window while it moves
  // onto its screen, and Qt reads those native pixels at the scale of the
  // screen it left: the window is then taken to be elsewhere and its
  // contents drawn at the wrong scale until it is placed again.
  bool Misscaled(const QRect& asked) const {
    return QGuiApplication::screenAt(asked.center()) != form_.screen() || asked.size() != form_.geometry().size();
  }

  QWidget& form_;
  QPointer<QWindow> window_;
  QRect outer_;
  bool applySize_;
};

void ApplyBounds(QWidget& form, const FormMetrics& metrics, bool applySize) {
  for (QObject* old : form.findChildren<QObject*>(QString::fromLatin1(kFitterName), Qt::FindDirectChildrenOnly))
    delete old;
  form.setProperty(kPendingOuterProperty, QVariant());
  const QRect outer(metrics.left, metrics.top, applySize ? metrics.width : OuterBounds(form).width(),
                    applySize ? metrics.height : OuterBounds(form).height());
  ApplyOuter(form, outer, applySize);
  if (!IsFramed(form)) new FrameFitter(form, outer, applySize);
}

// The outer bounds placement gave a window that is not framed yet, or an
// invalid rectangle.
QRect PendingOuter(const QWidget& form) {
  const QVariant outer = form.property(kPendingOuterProperty);
  if (!outer.isValid() || form.property(kPendingClientProperty).toRect() != form.geometry()) return {};
  return outer.toRect();
}

}  // namespace

void CentreDialogOverOwner(QWidget& dialog) {
  const QWidget* owner = dialog.parentWidget() != nullptr ? dialog.parentWidget()->window() : nullptr;
  if (owner == nullptr || !owner->isVisible()) return;
  // The box's outer size as OuterBounds reads it: while the window manager
  // takes a box in again, its frame may still be 1 x 1 or lag behind, and
  // centring that would put the box's corner at the owner's centre.
  QRect rect(QPoint(), OuterBounds(dialog).size());
  rect.moveCenter(OuterBounds(*owner).center());
  if (const QScreen* screen = owner->screen()) {
    const QRect area = screen->availableGeometry();
    rect.moveLeft(std::max(area.left(), std::min(rect.left(), area.right() + 1 - rect.width())));
    rect.moveTop(std::max(area.top(), std::min(rect.top(), area.bottom() + 1 - rect.height())));
  }
  dialog.move(rect.topLeft());
  // Sent as the program's position even when the move changed nothing.
  if (QWindow* handle = dialog.windowHandle()) handle->setPosition(dialog.geometry().topLeft());
}

QRect OuterBounds(const QWidget& form) {
  const QRect frame = form.frameGeometry();
  const QRect client = form.geometry();
  const auto sane = [](int v) { return v >= 0 && v < kMaxFrameExtra; };
  // The native window's frame margins first: the widget's copy of them lags
  // behind while openbox takes a window in (none yet, or the client's corner
  // with a negative size), and a window closed at once would store its client
  // rectangle. Openbox's 1 x 1 frame (below) is left to the fallback.
  if (const QWindow* handle = form.windowHandle(); handle != nullptr && frame.size() != QSize(1, 1)) {
    const QMargins m = handle->frameMargins();
    if (!m.isNull() && sane(m.left()) && sane(m.top()) && sane(m.right()) && sane(m.bottom()))
      return client.marginsAdded(m);
  }
  if (sane(client.left() - frame.left()) && sane(client.top() - frame.top()) && sane(frame.right() - client.right()) &&
      sane(frame.bottom() - client.bottom()))
    return frame;
  // Seen under openbox: the client's position relative to the manager's
  // frame (0, 0), the frame's position right, its size 1 x 1. The frame's
  // corner is where the window is; the size is the window's own.
  return QRect(frame.topLeft(), client.size());
}

FormMetrics DescribeForm(const QWidget& form) {
  FormMetrics metrics;
  const Qt::WindowStates states = form.windowState();
  if (states & Qt::WindowMinimized) {
    metrics.state = kStateMinimized;
  } else if (states & Qt::WindowMaximized) {
    metrics.state = kStateMaximized;
  }
  const QRect pending = PendingOuter(form);
  QRect bounds = pending.isValid() ? pending : OuterBounds(form);
  if (!pending.isValid() && states & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) {
    const QRect normal = form.normalGeometry();
    if (normal.isValid()) {
      const QRect frame = OuterBounds(form);
      const QRect client = form.geometry();
      bounds = normal.adjusted(frame.left() - client.left(), frame.top() - client.top(), frame.right() - client.right(),
                               frame.bottom() - client.bottom());
    }
  }
  metrics.left = bounds.left();
  metrics.top = bounds.top();
  metrics.width = bounds.width();
  metrics.height = bounds.height();
  metrics.scaled = form.property(kScaledProperty).toBool();
  metrics.dialogBorder = form.property(kDialogBorderProperty).toBool();
  metrics.dpi = form.logicalDpiX() > 0 ? form.logicalDpiX() : 96;
  metrics.name = form.objectName();
  metrics.positionKnown = WindowPositionsKnown();
  return metrics;
}

ScreenMetrics DescribeScreen() {
  ScreenMetrics screen;
  if (const QScreen* primary = QGuiApplication::primaryScreen()) {
    const QRect geometry = primary->geometry();
    screen.left = geometry.left();
    screen.top = geometry.top();
    screen.width = geometry.width();
    screen.height = geometry.height();
  }
  screen.monitorCount = static_cast<int>(QGuiApplication::screens().size());
  return screen;
}

void LoadFormPlacement(QWidget& form, const IniFile& ini, std::int32_t defaultWidth, std::int32_t defaultHeight) {
  FormMetrics metrics = DescribeForm(form);
  LoadFormPlacement(metrics, DescribeScreen(), ini, defaultWidth, defaultHeight);
  ApplyBounds(form, metrics, defaultWidth > 0 || defaultHeight > 0);
  Qt::WindowStates states = form.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
  if (metrics.state == kStateMinimized) states |= Qt::WindowMinimized;
  if (metrics.state == kStateMaximized) states |= Qt::WindowMaximized;
  form.setWindowState(states);
}

bool SaveFormPlacement(QWidget& form, IniFile& ini) { return SaveFormPlacement(DescribeForm(form), ini); }

void LoadFormBounds(QWidget& form, const IniFile& ini, std::int32_t defaultLeft, std::int32_t defaultTop,
                    std::int32_t defaultWidth, std::int32_t defaultHeight) {
  FormMetrics metrics = DescribeForm(form);
  LoadFormBounds(metrics, DescribeScreen(), ini, defaultLeft, defaultTop, defaultWidth, defaultHeight);
  ApplyBounds(form, metrics, defaultHeight > 0 && defaultWidth > 0 && !metrics.dialogBorder);
}

bool SaveFormBounds(QWidget& form, IniFile& ini) { return SaveFormBounds(DescribeForm(form), ini); }

}  // namespace kolven
