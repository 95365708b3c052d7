// Either program's real window for the tests that run one case for both: the
// master's front panel and the slave monitor's form behind one interface, with
// their beeps counted, row 1 recorded at each explicit repaint and their
// handshake pauses skippable, and the window opened on a stored port.
#pragma once

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ded_eza_form.h"
#include "ini_file.h"
#include "kolven_form.h"
#include "system_support.h"

namespace kolven::systest {

enum class Program { Master, Slave };

inline const char* ProgramName(Program program) { return program == Program::Master ? "Master" : "Slave"; }

// What a test needs of either window.
class Window {
 public:
  virtual ~Window() = default;
  virtual QWidget& widget() = 0;
  virtual Session& session() = 0;
  virtual QComboBox& ports() = 0;
  virtual QLabel& portStatus() = 0;
  virtual QAction& connectAction() = 0;
  virtual QAction& disconnectAction() = 0;
  virtual QAction* keyAction(int /*tag*/) { return nullptr; }  // the master's keys only
  virtual void UpdateActions() = 0;
  virtual const char* settingsBase() const = 0;
  virtual bool published() const = 0;  // the slave monitor answers the window directory
  bool skipPauses = false;
  int beeps = 0;
  std::vector<std::string> repaintedRow1;  // row 1 at every explicit repaint of the display

  void ChoosePort(unsigned port) {
    const int index = ports().findText(QString::number(port));
    ASSERT_GE(index, 0) << "port " << port << " not listed";
    ports().setCurrentIndex(index);
    emit ports().activated(index);
  }
  // The connect button, as the user presses it (blocks for the handshake).
  void Connect() {
    UpdateActions();
    ASSERT_TRUE(connectAction().isEnabled());
    connectAction().trigger();
  }
};

// `Form` is the program's form class; the overrides are the same for both.
template <class Form>
class ProgramWindow : public Form, public Window {
 public:
  using Form::Form;
  QWidget& widget() override { return *this; }
  Session& session() override { return Form::session(); }
  QComboBox& ports() override { return *this->PortComboBox; }
  QLabel& portStatus() override { return *this->ComSttLabel; }
  QAction& connectAction() override { return *this->ConnectAction; }
  QAction& disconnectAction() override { return *this->DisConAction; }
  void UpdateActions() override { Form::UpdateActions(); }

 protected:
  void Beep() override { ++beeps; }
  void RepaintLcd() override {
    repaintedRow1.push_back(RowText(Form::session().lcd(), 0));
    Form::RepaintLcd();
  }
  void Sleep(int ms) override {
    if (!skipPauses) Form::Sleep(ms);
  }
  typename Form::WaitClock::time_point Now() override { return Form::Now() + skipped_; }
  void AwaitInput(unsigned port, std::chrono::milliseconds limit) override {
    if (skipPauses) skipped_ += limit;
    else Form::AwaitInput(port, limit);
  }

 private:
  std::chrono::milliseconds skipped_{0};
};

class MasterWindow final : public ProgramWindow<TKolvenForm> {
 public:
  using ProgramWindow::ProgramWindow;
  QAction* keyAction(int tag) override { return K_Action[static_cast<std::size_t>(tag - 1)]; }
  const char* settingsBase() const override { return "KolvenUtl"; }
  bool published() const override { return false; }
};

class SlaveWindow final : public ProgramWindow<TDedEzaForm> {
 public:
  using ProgramWindow::ProgramWindow;
  const char* settingsBase() const override { return "KolvenSlv1"; }
  bool published() const override { return true; }
};

// The window of `program` (the slave monitor as number 1) on the stored port
// `port`, its settings in `settingsFolder`, its ports `io`; shown, its own
// 50 ms tick running.
inline std::unique_ptr<Window> OpenWindow(Program program, unsigned port, const QString& settingsFolder, PortIo& io,
                                          Pacer& pacer) {
  const auto settingsFile = [settingsFolder](const QString& base) {
    return QDir(settingsFolder).filePath(base + QStringLiteral(".INI"));
  };
  std::unique_ptr<Window> window;
  if (program == Program::Master) {
    EXPECT_TRUE(
        IniFile(settingsFile("KolvenUtl").toStdString()).WriteInteger("Option", "SerPort", static_cast<int>(port)));
    window = std::make_unique<MasterWindow>(settingsFile("KolvenUtl"), io, pacer);
  } else {
    EXPECT_TRUE(
        IniFile(settingsFile("KolvenSlv1").toStdString()).WriteInteger("Option", "SerPort", static_cast<int>(port)));
    window = std::make_unique<SlaveWindow>(QStringLiteral("-1"), settingsFile, io, pacer);
  }
  window->widget().show();
  EXPECT_TRUE(EventLoopTurns());
  return window;
}

}  // namespace kolven::systest
