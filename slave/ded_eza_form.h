// TDedEzaForm: the window of the slave monitor KolvenSlv, a narrow strip of
// the recorder's front panel that mirrors one slave unit's display and DMX
// indicator. A thin view over the shared remote session (slave variant): the
// session holds the link and the state, the form shows it and turns the
// port selector and the two buttons into session calls. What it shares with
// the front panel (port controls, tick, display, close, dragging) is in
// ui::FormCore.
//
// The window is published in the window directory under the class
// kSlaveWindowClass and its caption SlaveCaption(n), so that a master can
// find, measure, move and close it.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "form_core.h"
#include "kolven_contract.h"

class QGroupBox;
class QLabel;

namespace kolven {

class WindowPublisher;

class TDedEzaForm : public QWidget, public ui::FormCore {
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
  // that cannot be opened shows as "NG"). The unit is reached through `io`,
  // and the blocking steps wait on `pacer`; both must outlive the form.
  TDedEzaForm(const QString& argument, SettingsPathFunction settingsPath, PortIo& io, Pacer& pacer,
              QWidget* parent = nullptr);

  WindowPublisher& publisher() { return *publisher_; }

  // Components (named as designed; each also carries its name as objectName);
  // the port controls, LcdPanel, RcvLED and Timer1 are FormCore's.
  QWidget* OpePanel = nullptr;
  QLabel* Label3 = nullptr;
  QGroupBox* SlvGroupBox = nullptr;
  QLabel* SlaveLabel = nullptr;
  QLabel* Label1 = nullptr;

 protected:
  // FormCore.
  void FormShow() override;
  void FormClose() override;

  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void BuildComponents();
  void FormCreate(const QString& argument, const SettingsPathFunction& settingsPath);

  WindowPublisher* publisher_ = nullptr;
};

}  // namespace kolven
