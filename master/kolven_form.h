// TKolvenForm: the main window of KolvenUtl, a borderless picture of the
// recorder's front panel. A thin view over the remote session: the session
// holds the link and the state, the form shows it and turns user input into
// session calls.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <memory>
#include <string>

#include "port_io.h"
#include "session.h"
#include "window_drag.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QTimer;

namespace kolven {

class IniFile;
class SlaveMonitors;
class TAboutBox;
class TInfoForm;

namespace ui {
class CaptionGlyphButton;
class ExitGlyphButton;
class KeyCapButton;
class LcdView;
class RcvLed;
}  // namespace ui

class TKolvenForm : public QWidget, public SessionHost {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 772;
  static constexpr int kClientHeight = 179;
  static constexpr int kKeyCount = 7;

  // `settingsPath`: the settings file; the program passes SettingsFilePath("KolvenUtl").
  explicit TKolvenForm(const QString& settingsPath, QWidget* parent = nullptr);
  ~TKolvenForm() override;

  Session& session() { return session_; }
  IniFile& iniFile() { return *IniFile_; }
  bool formCreated() const { return FormCreated; }

  // Runs the update rules of the actions (what the idle update does).
  void UpdateActions() override;

  // Handlers, named after their component and event.
  void Timer1Timer();
  void PortComboBoxChange();
  void ConnectActionUpdate();
  void DisConActionUpdate();
  void K_ActionExecute(int tag);
  void ExitButtonClick();

  // Program list (remote mode only): asks the recorder for programs 1..64 and
  // sequences 1..4 and shows the answers in InfoForm. Blocks the GUI thread
  // for up to 68 requests of about 200 ms each.
  void ProgListAcionExecute();
  void ProgListAcionUpdate();
  // Popup menu: the maker's web site in the desktop's browser; the version
  // dialog, its labels rebuilt at every opening (modal).
  void ZymWebItemClick();
  void AboutItemClick();

  // Slave monitor management: starts and stacks the number of slave monitors
  // chosen in SlvComboBox; re-stacks them on every move of the window; closes
  // them at exit.
  void SlvComboBoxChange();
  void ArrangeSlaveWindows();
  void CloseSlaveMonitors();

  // Components (named as designed, so that tests and later additions can find them).
  QWidget* OpePanel = nullptr;
  ui::LcdView* LcdPanel = nullptr;
  ui::RcvLed* RcvLED = nullptr;
  QLabel* ComSttLabel = nullptr;
  QComboBox* PortComboBox = nullptr;
  QComboBox* SlvComboBox = nullptr;
  ui::CaptionGlyphButton* BitBtn8 = nullptr;
  ui::CaptionGlyphButton* BitBtn9 = nullptr;
  std::array<ui::KeyCapButton*, kKeyCount> KeyButtons{};  // BitBtn1..BitBtn7
  ui::ExitGlyphButton* ExitButton = nullptr;
  QTimer* Timer1 = nullptr;
  QAction* ConnectAction = nullptr;
  QAction* DisConAction = nullptr;
  std::array<QAction*, kKeyCount> K_Action{};  // K1_Action..K7_Action, index = tag - 1
  QAction* ProgListAcion = nullptr;
  QMenu* PopupMenu1 = nullptr;  // opened by a right click anywhere on the window
  QAction* ProgListItem = nullptr;  // follows ProgListAcion
  QAction* ZymWebItem = nullptr;
  QAction* Sep_p_1 = nullptr;
  QAction* AboutItem = nullptr;
  TInfoForm* InfoForm = nullptr;  // owned by the form, hidden until a listing
  TAboutBox* AboutBox = nullptr;  // owned by the form, shown modally

 protected:
  // SessionHost.
  void AppendProgramLine(std::string_view text, bool grey) override;
  void RepaintLcd() override;
  void Beep() override;
  void ShowError(const std::string& text) override;
  void Sleep(int ms) override;
  // Waits on the port itself, painting what changed first.
  WaitClock::time_point Now() override;
  void AwaitInput(unsigned port, std::chrono::milliseconds limit) override;
  bool FormClosed() const override { return closed_; }

  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void BuildComponents();
  void BuildActions();
  void BuildPopupMenu();
  void FormCreate(const QString& settingsPath);
  void FormShow();
  void FormClose();
  void FormDestroy();
  // The message FormShow posts to the window itself: runs once the window is
  // on screen and the event loop is running.
  void ShownMessage();
  void PostWhenOnScreen();
  void RefreshTickViews();
  // True where a press lands on the form itself, on no control or picture.
  bool OnBareBackground(QPoint point) const;

  ComPortIo io_;
  Session session_;
  std::unique_ptr<IniFile> IniFile_;
  std::unique_ptr<SlaveMonitors> slaves_;
  bool FormCreated = false;
  bool shown_ = false;
  bool closed_ = false;
  int hintPort_ = -1;  // the port ComSttLabel's tooltip describes
  ui::WindowDrag drag_;
};

}  // namespace kolven
