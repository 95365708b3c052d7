#include "form_core.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QShowEvent>
#include <QTimer>

#include "blocking_wait.h"
#include "com_ports_qt.h"
#include "error_box.h"
#include "glyph_button.h"
#include "ini_file.h"
#include "language.h"
#include "lcd_view.h"
#include "modal_tick.h"
#include "port_hint.h"
#include "port_reader.h"
#include "rcv_led.h"
#include "selector.h"
#include "window_drag.h"
#include "window_placement.h"

namespace kolven::ui {
namespace {

QString PortStatusText(bool open) { return open ? QStringLiteral("OK") : QStringLiteral("NG"); }

}  // namespace

QLabel* NewLabel(QWidget* parent, const char* name, const QString& text, const QFont& font, QPoint place) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->adjustSize();
  label->move(place);
  return label;
}

QLabel* NewLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setGeometry(geometry);
  return label;
}

void SetTextColour(QWidget& widget, const QColor& colour) {
  QPalette pal = widget.palette();
  pal.setColor(QPalette::WindowText, colour);  // all colour groups alike
  widget.setPalette(pal);
}

// Watches the form's own events for the core: the first show, the first
// close, and the presses that move the window. It runs before the form's
// handlers of the same events, which see them as before.
class FormCore::FormEvents : public QObject {
 public:
  explicit FormEvents(FormCore& core) : QObject(&core.form_), core_(core) { core.form_.installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &core_.form_) return false;
    switch (event->type()) {
      case QEvent::Show:
        // A spontaneous show is a restore from the task bar, not a new show.
        if (!event->spontaneous() && !core_.shown_) {
          core_.shown_ = true;
          LoadFormPlacement(core_.form_, *core_.IniFile_, 0, 0);
          core_.FormShow();
          core_.FocusFirstControl();
        }
        return false;
      case QEvent::Close:
        if (!core_.closed_) {
          core_.closed_ = true;
          core_.FormClose();
          CloseErrorBoxes(core_.form_);  // a box open now does not keep the program alive
        }
        return false;  // the form accepts the close
      case QEvent::MouseButtonPress: {
        auto& press = static_cast<QMouseEvent&>(*event);
        return core_.MayDragFrom(press.position().toPoint()) && drag_.Press(core_.form_, press);
      }
      case QEvent::MouseMove: return drag_.Move(core_.form_, static_cast<QMouseEvent&>(*event));
      case QEvent::MouseButtonRelease: return drag_.Release(static_cast<QMouseEvent&>(*event));
      default: return false;
    }
  }

 private:
  FormCore& core_;
  WindowDrag drag_;
};

FormCore::FormCore(QWidget& form, const SessionVariant& variant, PortIo& io, Pacer& pacer)
    : PacedHost(io, pacer), form_(form), session_(variant, *this, io), events_(new FormEvents(*this)) {}

FormCore::~FormCore() {
  delete events_;  // the form's own destruction sends it events: none may reach a core that is gone
  IniFile_.reset();
}

// ------------------------------------------------------------- components

void FormCore::BuildLcdView(QWidget* parent, QPoint place) {
  LcdPanel = new LcdView(parent);
  LcdPanel->setObjectName(QStringLiteral("LcdPanel"));
  LcdPanel->move(place);
  LcdPanel->setModel(&session_.lcd());
}

void FormCore::BuildRcvLed(QWidget* parent, QPoint place) {
  RcvLED = new RcvLed(parent);
  RcvLED->setObjectName(QStringLiteral("RcvLED"));
  RcvLED->move(place);
}

QLabel* FormCore::BuildPortControls(QWidget* group, const QString& connectText, const QString& disconnectText) {
  QLabel* com = NewLabel(group, "Label1", QStringLiteral("COM"), QRect(11, 27, 28, 13));
  com->adjustSize();  // sized to its caption, as the designed label is

  PortComboBox = new Selector(group);
  PortComboBox->setObjectName(QStringLiteral("PortComboBox"));
  PortComboBox->setGeometry(48, 23, 50, 21);
  PortComboBox->setAccessibleName(com->text());
  PortComboBox->setAccessibleDescription(
      QCoreApplication::translate("FormCore", "レコーダーのつながるポート。Alt+↓ で一覧を開きます"));
  QObject::connect(PortComboBox, &QComboBox::activated, &form_, [this] { PortComboBoxChange(); });

  ComSttLabel = NewLabel(group, "ComSttLabel", QStringLiteral("--"), QRect(104, 27, 30, 15));

  BitBtn8 = NewConnectButton(group);
  BitBtn8->setObjectName(QStringLiteral("BitBtn8"));
  BitBtn8->setGeometry(140, 22, 44, 24);
  BitBtn9 = NewDisconnectButton(group);
  BitBtn9->setObjectName(QStringLiteral("BitBtn9"));
  BitBtn9->setGeometry(185, 22, 44, 24);

  ConnectAction = new QAction(connectText, &form_);
  ConnectAction->setObjectName(QStringLiteral("ConnectAction"));
  QObject::connect(ConnectAction, &QAction::triggered, &form_, [this] { ConnectActionExecute(); });
  BitBtn8->setDefaultAction(ConnectAction);

  DisConAction = new QAction(disconnectText, &form_);
  DisConAction->setObjectName(QStringLiteral("DisConAction"));
  QObject::connect(DisConAction, &QAction::triggered, &form_, [this] { DisConActionExecute(); });
  BitBtn9->setDefaultAction(DisConAction);
  QWidget::setTabOrder(PortComboBox, BitBtn8);
  QWidget::setTabOrder(BitBtn8, BitBtn9);
  return com;
}

void FormCore::BuildTick() {
  Timer1 = new QTimer(&form_);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(kTickMs);
  QObject::connect(Timer1, &QTimer::timeout, &form_, [this] { OnTimer1(); });
  reader_ = new PortReader(session_, io_, *Timer1, &form_);  // lines are shown as they arrive
}

// -------------------------------------------------------------- life cycle

void FormCore::OpenSettings(const QString& path) { IniFile_ = std::make_unique<IniFile>(path.toStdString()); }

void FormCore::ListPortsAndOpenStored() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QStringList ports;
  EnumComPorts(&ports, false);
  PortComboBox->addItems(ports);
  PortComboBox->setCurrentIndex(-1);
  const int stored = IniFile_->ReadInteger(kOptionSection, "SerPort", 0);
  // ComNo keeps the stored number either way.
  if (session_.OpenStoredPort(stored)) SelectComPort(*PortComboBox, session_.ComNo());
  WatchComPortList(*PortComboBox);
  QApplication::restoreOverrideCursor();
}

void FormCore::StartTicking() {
  Timer1->start();
  if (auto* dispatcher = QAbstractEventDispatcher::instance(form_.thread()))
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &form_, [this] {
      UpdateActions();
      WakeWhenNeeded();
    });
}

void FormCore::StopAndDisconnect() {
  Timer1->stop();
  DisConActionUpdate();
  if (DisConAction->isEnabled()) DisConAction->trigger();
  session_.ClosePort();
}

bool FormCore::SavePortAndPlacement() {
  const bool saved = IniFile_->WriteInteger(kOptionSection, "SerPort", session_.ComNo());
  return SaveFormPlacement(form_, *IniFile_) && saved;
}

bool FormCore::MayDragFrom(QPoint) const { return true; }

// ----------------------------------------------------------------- the tick

void FormCore::Timer1Timer() {
  session_.Timer1Timer();
  RefreshTickViews();
  tick_.Ran(pacer_.Now());
}

// While the ticks have nothing to do, Timer1 rests; anything that gives them
// work ends the rest at once (WakeWhenNeeded, whenever the event loop is
// about to wait).
void FormCore::OnTimer1() {
  if (tick_.resting()) {  // the rest ran out: the ticks left out are counted
    Wake();
    if (TicksHaveNothingToDo()) Rest(std::chrono::milliseconds(Timer1->interval()));
    return;
  }
  if (Timer1->interval() != kTickMs) Timer1->setInterval(kTickMs);  // the first tick after a rest
  Timer1Timer();
  if (TicksHaveNothingToDo()) Rest(host::kTick);
}

void FormCore::Rest(std::chrono::milliseconds untilGrid) {
  Timer1->setInterval(static_cast<int>(tick_.Rest(untilGrid).count()));
}

bool FormCore::TicksHaveNothingToDo() const {
  // Bytes are read as they arrive while the reader watches the port.
  const bool statusShown = ComSttLabel->text() == PortStatusText(session_.ComOpened()) && hintPort_ == session_.ComNo();
  return host::SessionTicksIdle(session_, reader_->armed()) && statusShown;
}

void FormCore::WakeWhenNeeded() {
  if (tick_.resting() && Timer1->isActive() && !TicksHaveNothingToDo()) Wake();
}

void FormCore::Wake() { Timer1->setInterval(static_cast<int>(tick_.Wake(pacer_.Now()).count())); }

void FormCore::RefreshTickViews() {
  RcvLED->setColour(session_.rcvLed());
  const bool ok = session_.ComOpened();
  const QString text = PortStatusText(ok);
  if (ComSttLabel->text() == text && hintPort_ == session_.ComNo()) return;
  ComSttLabel->setText(text);
  SetTextColour(*ComSttLabel, ok ? QColor(Qt::white) : kNgColour);
  ComSttLabel->setToolTip(PortStatusHint(io_, session_.ComNo(), ok));
  hintPort_ = session_.ComNo();
}

// ------------------------------------------------------------------ actions

void FormCore::UpdateActions() {
  // The window's focus, also while a box of its own has the keyboard (the
  // watchdog's box ends a session under it).
  const QWidget* focus = form_.focusWidget();
  const bool connectFocused = focus == BitBtn8;
  const bool disconnectFocused = focus == BitBtn9;
  ConnectActionUpdate();
  DisConActionUpdate();
  UpdateOwnActions();
  // A port button that its own press disabled hands the focus to its
  // counterpart; Qt would move it on to the next control, and a second
  // Space there could end the program.
  if (connectFocused && !BitBtn8->isEnabled() && BitBtn9->isEnabled()) BitBtn9->setFocus(Qt::OtherFocusReason);
  if (disconnectFocused && !BitBtn9->isEnabled() && BitBtn8->isEnabled()) BitBtn8->setFocus(Qt::OtherFocusReason);
}

void FormCore::FocusFirstControl() {
  if (BitBtn8 == nullptr) return;  // a form without port controls
  UpdateActions();
  // Connect, or the port selector while there is nothing to connect to.
  (BitBtn8->isEnabled() ? static_cast<QWidget*>(BitBtn8) : PortComboBox)->setFocus(Qt::ActiveWindowFocusReason);
}

void FormCore::PortComboBoxChange() {
  bool ok = false;
  const int port = PortComboBox->currentText().trimmed().toInt(&ok);
  session_.PortComboBoxChange(ok ? port : 0);
}

void FormCore::ConnectActionExecute() {
  // The ticks an idle rest left out are counted before the session begins:
  // in a session the count stops short of the next poll.
  tick_.CatchUp(pacer_.Now());
  {
    const BusyCursor busy;
    session_.ConnectActionExecute();
  }
  UpdateActions();
}

void FormCore::ConnectActionUpdate() { ConnectAction->setEnabled(session_.ConnectActionEnabled()); }

void FormCore::DisConActionExecute() { session_.DisConActionExecute(); }

void FormCore::DisConActionUpdate() {
  DisConAction->setEnabled(session_.DisConActionEnabled());
  session_.DisConActionUpdate();  // the display is lit while the action is enabled
}

// ---------------------------------------------------------- session host

void FormCore::AppendProgramLine(std::string_view, bool) {}

void FormCore::RepaintLcd() { LcdPanel->repaint(); }

void FormCore::Beep() { QApplication::beep(); }

void FormCore::ShowError(const std::string& text) {
  ShowErrorBoxTicking(
      SessionText(text), *Timer1, [this] { Timer1Timer(); }, &form_);
}

void FormCore::AwaitInput(unsigned port, std::chrono::milliseconds limit) {
  PaintPending();
  PacedHost::AwaitInput(port, limit);
}

}  // namespace kolven::ui
