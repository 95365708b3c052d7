// TKolvenForm: the main window of KolvenUtl, a borderless picture of the
// recorder's front panel. A thin view over the remote session: the session
// holds the link and the state, the form shows it and turns user input into
// session calls. What it shares with the slave monitor (port controls, tick,
// display, close, dragging) is in ui::FormCore.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <memory>
#include <string>

#include "form_core.h"

class QAction;
class QComboBox;
class QMenu;

namespace kolven {

class SlaveMonitors;
class TAboutBox;
class TInfoForm;

namespace ui {
class CaptionGlyphButton;
class ExitGlyphButton;
class KeyCapButton;
}  // namespace ui

class TKolvenForm : public QWidget, public ui::FormCore {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 772;
  static constexpr int kClientHeight = 179;
  static constexpr int kKeyCount = 7;

  // `settingsPath`: the settings file; the program passes SettingsFilePath("KolvenUtl").
  // The recorder is reached through `io`, and the blocking steps wait on
  // `pacer`; both must outlive the form.
  TKolvenForm(const QString& settingsPath, PortIo& io, Pacer& pacer, QWidget* parent = nullptr);
  ~TKolvenForm() override;

  bool formCreated() const { return FormCreated; }

  // Handlers, named after their component and event.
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
  // Opens PopupMenu1 at `place` (global): a right click, the Menu key or Shift+F10.
  void PopupMenuAt(QPoint place);

  // Slave monitor management: starts and stacks the number of slave monitors
  // chosen in SlvComboBox; re-stacks them on every move of the window; closes
  // them at exit.
  void SlvComboBoxChange();
  void ArrangeSlaveWindows();
  void CloseSlaveMonitors();

  // Components (named as designed, so that tests and later additions can
  // find them); the port controls, LcdPanel, RcvLED and Timer1 are FormCore's.
  QWidget* OpePanel = nullptr;  // enabled while DisConAction is
  QComboBox* SlvComboBox = nullptr;
  std::array<ui::KeyCapButton*, kKeyCount> KeyButtons{};  // BitBtn1..BitBtn7
  ui::ExitGlyphButton* ExitButton = nullptr;
  std::array<QAction*, kKeyCount> K_Action{};  // K1_Action..K7_Action, index = tag - 1
  QAction* ProgListAcion = nullptr;
  QMenu* PopupMenu1 = nullptr;      // opened by a right click anywhere on the window, the Menu key or Shift+F10
  QAction* ProgListItem = nullptr;  // follows ProgListAcion
  QAction* ZymWebItem = nullptr;
  QAction* Sep_p_1 = nullptr;
  QAction* AboutItem = nullptr;
  TInfoForm* InfoForm = nullptr;  // owned by the form, hidden until a listing
  TAboutBox* AboutBox = nullptr;  // owned by the form, shown modally

 protected:
  // SessionHost: the program list's lines go to InfoForm.
  void AppendProgramLine(std::string_view text, bool grey) override;

  // FormCore.
  void FormShow() override;
  void FormClose() override;
  void UpdateOwnActions() override { ProgListAcionUpdate(); }
  // Only the bare background moves the window: presses on labels and
  // pictures reach the form too (they ignore them).
  bool MayDragFrom(QPoint point) const override;

  void moveEvent(QMoveEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void BuildComponents();
  void BuildActions();
  void BuildPopupMenu();
  void FormCreate(const QString& settingsPath);
  // The message FormShow posts to the window itself: runs once the window is
  // on screen and the event loop is running.
  void ShownMessage();

  std::unique_ptr<SlaveMonitors> slaves_;
  bool FormCreated = false;
};

}  // namespace kolven
