// TDedEzaForm: the window of the slave monitor KolvenSlv, a narrow strip of
// the recorder's front panel that mirrors one slave unit's display and DMX
// indicator. A thin view over the shared remote session (slave variant): the
// session holds the link and the state, the form shows it and turns the
// port selector and the two buttons into session calls.
//
// The window is published in the window directory under the class
// "TDedEzaForm" and its caption "KOLVEN Slave<n>", so that a master can find,
// measure, move and close it.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "kolven_contract.h"
#include "port_io.h"
#include "session.h"
#include "window_drag.h"

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QTimer;

namespace kolven {

class IniFile;
class WindowPublisher;

namespace ui {
class CaptionGlyphButton;
class LcdView;
class RcvLed;
}  // namespace ui

class TDedEzaForm : public QWidget, public SessionHost {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 772;
  static constexpr int kClientHeight = 75;
  static constexpr const char* kWindowClass = kSlaveWindowClass;

  // Maps a settings base name ("KolvenSlv3") to the settings file's path.
  using SettingsPathFunction = std::function<QString(const QString& baseName)>;

  // `argument`: the program's first command-line argument (empty when none);
  // it gives the slave number (see SlaveNumberFromArgument). `settingsPath`
  // names the settings file; the program passes SettingsFilePath, tests a
  // private folder. Opens the stored port at 9600 bit/s; never fails (a port
  // that cannot be opened shows as "NG").
  TDedEzaForm(const QString& argument, SettingsPathFunction settingsPath, QWidget* parent = nullptr);
  ~TDedEzaForm() override;

  Session& session() { return session_; }
  const IniFile& iniFile() const { return *IniFile_; }
  WindowPublisher& publisher() { return *publisher_; }

  // Runs the update rules of both actions (what the idle update does).
  void UpdateActions() override;

  // Handlers, named after their component and event.
  void Timer1Timer();
  void PortComboBoxChange();
  void ConnectActionExecute();
  void ConnectActionUpdate();
  void DisConActionExecute();
  void DisConActionUpdate();

  // Components (named as designed; each also carries its name as objectName).
  QWidget* OpePanel = nullptr;
  ui::LcdView* LcdPanel = nullptr;
  QLabel* Label3 = nullptr;
  ui::RcvLed* RcvLED = nullptr;
  QGroupBox* SlvGroupBox = nullptr;
  QLabel* SlaveLabel = nullptr;
  QLabel* Label1 = nullptr;
  QComboBox* PortComboBox = nullptr;
  QLabel* ComSttLabel = nullptr;
  ui::CaptionGlyphButton* BitBtn8 = nullptr;
  ui::CaptionGlyphButton* BitBtn9 = nullptr;
  QTimer* Timer1 = nullptr;
  QAction* ConnectAction = nullptr;
  QAction* DisConAction = nullptr;

 protected:
  // SessionHost. Tests may override Beep and Sleep (e.g. to count the beeps
  // or to shorten the handshake's pauses).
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
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void BuildComponents();
  void BuildActions();
  void FormCreate(const QString& argument, const SettingsPathFunction& settingsPath);
  void FormShow();
  void FormClose();
  void FormDestroy();
  void RefreshTickViews();

  ComPortIo io_;
  Session session_;
  std::unique_ptr<IniFile> IniFile_;
  WindowPublisher* publisher_ = nullptr;
  bool shown_ = false;
  bool closed_ = false;
  int portShown_ = -1;     // ComSttLabel: -1 "--", 0 "NG", 1 "OK"
  int hintPort_ = -1;      // the port its tooltip describes
  ui::WindowDrag drag_;
};

}  // namespace kolven
