// Support for the tests of the real slave monitor window: a private folder
// for the settings files, the port map and the window directory, emulated
// slave units on pseudo-terminals, a form whose pauses, beeps and explicit
// display repaints a test can see, and a closer for modal boxes.
#pragma once

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ded_eza_form.h"
#include "ini_file.h"
#include "lcd_model.h"
#include "recorder.h"
#include "serial.h"
#include "support/box_closer.h"
#include "support/event_wait.h"
#include "support/fakes.h"
#include "support/poll_until.h"
#include "support/recorder_unit.h"
#include "support/system_line.h"

namespace kolven::test {

using namespace std::chrono_literals;

// The real form with its timer stopped, so that a test drives the ticks
// itself. Counts beeps, records row 1 at every explicit repaint of the
// display, and runs `onSleep` (once per pause or reply wait) before pausing.
// A test that needs no waits to take time hands it the fake port.
class TestSlaveForm : public TDedEzaForm {
 public:
  TestSlaveForm(const QString& argument, SettingsPathFunction settingsPath, PortIo& io, Pacer& pacer)
      : TDedEzaForm(argument, std::move(settingsPath), io, pacer) {
    Timer1->stop();
  }
  int beeps = 0;
  std::function<void()> onSleep;
  std::vector<std::string> repaintedRow1;

  // Ticks until `done` holds (checked before every tick) or `ms` pass. A
  // tick runs only once bytes wait on the port: ticks run much faster than
  // 50 ms here, and ticks without data would count the watchdog down.
  bool TickUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
      if (clock.elapsed() > ms) return done();
      if (ComRxCount(static_cast<unsigned>(session().ComNo())) > 0) Timer1Timer();
      else QThread::msleep(1);
    }
    return true;
  }

 protected:
  void Beep() override { ++beeps; }
  void Sleep(int ms) override {
    if (onSleep && ms > 0) onSleep();  // 0 is no pause: the processor given up for a moment
    TDedEzaForm::Sleep(ms);
  }
  void AwaitInput(unsigned port, std::chrono::milliseconds limit) override {
    if (onSleep) onSleep();
    TDedEzaForm::AwaitInput(port, limit);
  }
  void RepaintLcd() override {
    repaintedRow1.push_back(RowText(session().lcd(), 0));
    TDedEzaForm::RepaintLcd();
  }
};

// A private folder for the settings files (KolvenSlv<n>.INI), the port map
// (no device of the machine is listed) and the window directory.
class SlaveTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    portsDir_ = dir_.filePath(QStringLiteral("ports")).toStdString();
    const QString noDevices = dir_.filePath(QStringLiteral("no-devices"));
    const QString windows = dir_.filePath(QStringLiteral("windows"));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(portsDir_)));
    ASSERT_TRUE(QDir().mkpath(noDevices));
    ASSERT_TRUE(QDir().mkpath(windows));
    QFile::setPermissions(windows, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("KOLVEN_PORTS_DIR", QByteArray::fromStdString(portsDir_));
    qputenv("KOLVEN_SYSFS_TTY", noDevices.toLocal8Bit());
    qputenv("KOLVEN_WINDOWS_DIR", windows.toLocal8Bit());
  }
  void TearDown() override {
    EXPECT_TRUE(boxes.texts.isEmpty()) << "unexpected box: " << boxes.texts.join(" | ").toStdString();
    // A form that was not closed leaves its port open; the next test must
    // find every number free.
    for (unsigned port = 1; port <= kComPortCount; ++port) ComClose(port);
    units_.clear();
    qunsetenv("KOLVEN_PORTS_DIR");
    qunsetenv("KOLVEN_SYSFS_TTY");
    qunsetenv("KOLVEN_WINDOWS_DIR");
  }

  QString SettingsPath(int slave) const { return dir_.filePath(QStringLiteral("KolvenSlv%1.INI").arg(slave)); }
  TDedEzaForm::SettingsPathFunction SettingsFolder() const {
    const QString folder = dir_.path();
    return [folder](const QString& baseName) { return QDir(folder).filePath(baseName + ".INI"); };
  }
  IniFile Settings(int slave) const { return IniFile(SettingsPath(slave).toStdString()); }
  void StorePort(int slave, int port) { ASSERT_TRUE(Settings(slave).WriteInteger("Option", "SerPort", port)); }
  std::unique_ptr<TestSlaveForm> NewForm(const QString& argument) { return NewForm(argument, line_.io, line_.pacer); }
  // The form on another transport, e.g. a scripted device on FakePort.
  std::unique_ptr<TestSlaveForm> NewForm(const QString& argument, PortIo& io, Pacer& pacer) {
    return std::make_unique<TestSlaveForm>(argument, SettingsFolder(), io, pacer);
  }

  // An emulated slave unit published as COM<port> in the private port map.
  sim::Recorder& StartUnit(unsigned port, sim::DmxMode dmx = sim::DmxMode::Off, sim::Misbehaviour m = {}) {
    units_.push_back(StartRecorder(port, portsDir_, [&](sim::RecorderOptions& o) {
      o.dmx = dmx;
      o.misbehaviour = m;
    }));
    return *units_.back();
  }

  QTemporaryDir dir_;
  std::string portsDir_;
  SystemLine line_;  // the forms' ports: pseudo-terminals in the port directory
  std::vector<std::unique_ptr<sim::Recorder>> units_;
  // Closes every message box, so that an unexpected one fails the test
  // (TearDown) instead of waiting for a person. Tests that expect a box
  // check `boxes` and clear it.
  BoxCloser boxes;
};

}  // namespace kolven::test
