// FormCore: what the front panel (TKolvenForm) and the slave monitor
// (TDedEzaForm) do alike around their session, written once. A form derives
// from QWidget and from FormCore; FormCore is the SessionHost its session
// talks to and drives the components both windows have: the port controls,
// the tick, the display mirror and the DMX indicator. It also watches the
// form's own events: the first show, the close, and presses that move the
// window. The form keeps what differs (its components, keys, program list,
// slave management) and the handlers named after its own components.
#pragma once

#include <QColor>
#include <QPoint>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "paced_host.h"
#include "pacer.h"
#include "port_io.h"
#include "resting_tick.h"
#include "session.h"

class QAction;
class QComboBox;
class QFont;
class QLabel;
class QRect;
class QTimer;
class QWidget;

namespace kolven {

class IniFile;

namespace ui {

class CaptionGlyphButton;
class LcdView;
class PortReader;
class RcvLed;

// The colour round the black panel, TColor 1315860.
inline const QColor kFormColour(20, 20, 20);
// The port state "NG".
inline const QColor kNgColour(Qt::red);
// The tick's interval.
inline constexpr int kTickMs = static_cast<int>(host::kTick.count());
// The settings section both programs keep their options in.
inline constexpr char kOptionSection[] = "Option";

// A label named `name` in `parent` showing `text` as plain text, in `font`,
// sized to its text and placed at `place`.
QLabel* NewLabel(QWidget* parent, const char* name, const QString& text, const QFont& font, QPoint place);
// A label named `name` in `parent` showing `text` as plain text, in `geometry`.
QLabel* NewLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry);
// Sets the text colour of `widget` in all colour groups alike.
void SetTextColour(QWidget& widget, const QColor& colour);

class FormCore : public host::PacedHost {
 public:
  FormCore(const FormCore&) = delete;
  FormCore& operator=(const FormCore&) = delete;

  Session& session() { return session_; }
  IniFile& iniFile() { return *IniFile_; }
  const IniFile& iniFile() const { return *IniFile_; }

  // Runs the update rules of the actions (what the idle update does): the
  // connect and disconnect actions, then the form's own (UpdateOwnActions).
  // The focus stays on the port buttons when the pressed one disables itself.
  void UpdateActions() override;

  // Handlers, named after their component and event.
  void Timer1Timer();
  void PortComboBoxChange();
  void ConnectActionExecute();
  void ConnectActionUpdate();
  void DisConActionExecute();
  void DisConActionUpdate();

  // The components both windows have (named as designed; each also carries
  // its name as objectName).
  LcdView* LcdPanel = nullptr;
  RcvLed* RcvLED = nullptr;
  QComboBox* PortComboBox = nullptr;
  QLabel* ComSttLabel = nullptr;
  CaptionGlyphButton* BitBtn8 = nullptr;
  CaptionGlyphButton* BitBtn9 = nullptr;
  QTimer* Timer1 = nullptr;
  QAction* ConnectAction = nullptr;
  QAction* DisConAction = nullptr;

 protected:
  // `form`: the window deriving from this core; its QWidget part must be
  // constructed already (only its address is kept until the form builds).
  // The session talks to its port through `io` and spends its blocking
  // waits on `pacer`; both must outlive the form.
  FormCore(QWidget& form, const SessionVariant& variant, PortIo& io, Pacer& pacer);
  // Stops watching the form's events: the form's own destruction, which
  // follows, sends some.
  ~FormCore() override;

  // The display mirror, named LcdPanel, showing the session's display, at `place` in `parent`.
  void BuildLcdView(QWidget* parent, QPoint place);
  // The DMX indicator, named RcvLED, at `place` in `parent`.
  void BuildRcvLed(QWidget* parent, QPoint place);
  // The port controls in `group`: the label "COM" (returned), PortComboBox,
  // ComSttLabel ("--" until the first tick), the connect and disconnect
  // buttons with their actions ConnectAction and DisConAction, which show
  // `connectText` and `disconnectText`. Tab goes from the selector to
  // connect and on to disconnect.
  QLabel* BuildPortControls(QWidget* group, const QString& connectText, const QString& disconnectText);
  // Timer1 (50 ms, not yet started) running Timer1Timer, and the port reader
  // that shows lines as they arrive. While the ticks have nothing to do (no
  // session, no blinking cursor, the indicator steady, the watchdog not
  // counting, the port read as bytes arrive) the timer rests a second at a
  // time instead of waking the program 20 times a second: the ticks left out
  // are counted, and the ticks resume on the 50 ms grid of those that ran as
  // soon as anything gives them work again.
  void BuildTick();

  // The settings in `path`, read from here on.
  void OpenSettings(const QString& path);
  // Lists the ports in PortComboBox (none selected) and opens the port
  // stored in the settings at the idle rate; selected when it opened. The
  // list follows ports coming and going from then on. Busy cursor meanwhile.
  void ListPortsAndOpenStored();
  // Starts the tick and the idle update of the actions (whenever the event
  // loop is about to wait).
  void StartTicking();

  // The common start of the close: the tick stops, the session is
  // disconnected as a user command would (the update rule first, then only
  // if enabled), and the port is freed (its number is kept for the
  // settings): a process that hangs or dies later, or waits in a box before
  // it ends, holds no port.
  void StopAndDisconnect();
  // Stores the port number and the window's placement; false when either
  // could not be written.
  bool SavePortAndPlacement();

  // Run once each by the core: at the window's first show (not a restore from
  // the task bar), once the window has its stored placement; and at its first
  // close, before the error boxes it owns close.
  virtual void FormShow() = 0;
  virtual void FormClose() = 0;
  // The form's own update rules, run after the connect and disconnect ones.
  virtual void UpdateOwnActions() {}
  // Whether a left press at `point` (form coordinates) that reaches the form
  // moves the window; every such press by default.
  virtual bool MayDragFrom(QPoint point) const;

  // SessionHost. Tests may override Beep, Sleep and AwaitInput (e.g. to count
  // the beeps or to shorten the handshake's pauses). The pauses, the clock
  // and the waits are the pacer's (PacedHost).
  void AppendProgramLine(std::string_view text, bool grey) override;  // lists nothing
  void RepaintLcd() override;
  void Beep() override;
  void ShowError(const std::string& text) override;
  // A wait paints what changed first.
  void AwaitInput(unsigned port, std::chrono::milliseconds limit) override;
  bool FormClosed() const override { return closed_; }

  std::unique_ptr<IniFile> IniFile_;

 private:
  class FormEvents;
  friend class FormEvents;

  void RefreshTickViews();
  // At the first show: the focus on connect, or on the port selector while
  // connect is off.
  void FocusFirstControl();
  void OnTimer1();
  bool TicksHaveNothingToDo() const;
  // Rests Timer1 from the next point of the tick grid, `untilGrid` away.
  void Rest(std::chrono::milliseconds untilGrid);
  void WakeWhenNeeded();
  void Wake();

  QWidget& form_;
  Session session_;
  host::RestingTick tick_{session_};
  FormEvents* events_;            // a child of the form
  PortReader* reader_ = nullptr;  // a child of the form
  bool shown_ = false;
  bool closed_ = false;
  int hintPort_ = -1;  // the port ComSttLabel's tooltip describes
};

}  // namespace ui
}  // namespace kolven
