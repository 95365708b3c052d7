// Support for the tests of the real KolvenUtl window: a private settings file
// and port directory per test, a form whose waits and beeps a test can see,
// and the shared bounded waits and closer for modal boxes.
#pragma once

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ini_file.h"
#include "kolven_form.h"
#include "serial.h"
#include "support/box_closer.h"
#include "support/event_wait.h"
#include "support/fakes.h"
#include "support/system_line.h"

namespace kolven::test {

using namespace std::chrono_literals;

// The real form; counts beeps and runs `onWait` at every reply wait. A test
// whose waits need not take time hands it the fake port.
class TestForm : public TKolvenForm {
 public:
  using TKolvenForm::TKolvenForm;
  int beeps = 0;
  std::function<void()> onWait;            // runs at every reply wait, before waiting
  std::vector<std::string> repaintedRow1;  // row 1 at every explicit repaint of the display

 protected:
  void Beep() override { ++beeps; }
  void RepaintLcd() override {
    repaintedRow1.push_back(RowText(session().lcd(), 0));
    TKolvenForm::RepaintLcd();
  }
  void AwaitInput(unsigned port, std::chrono::milliseconds limit) override {
    if (onWait) onWait();
    TKolvenForm::AwaitInput(port, limit);
  }
};

// A private folder holding the settings file and the port directory.
class FormTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    portsDir_ = dir_.filePath(QStringLiteral("ports")).toStdString();
    QDir().mkpath(QString::fromStdString(portsDir_));
    qputenv("KOLVEN_PORTS_DIR", QByteArray::fromStdString(portsDir_));
    // Only this test's ports and slave windows: none of the machine's serial
    // ports, none of another test's windows.
    QDir().mkpath(dir_.filePath(QStringLiteral("no-sysfs")));
    qputenv("KOLVEN_SYSFS_TTY", dir_.filePath(QStringLiteral("no-sysfs")).toLocal8Bit());
    ASSERT_TRUE(windowsDir_.isValid());
    qputenv("KOLVEN_WINDOWS_DIR", windowsDir_.path().toLocal8Bit());
  }
  // The port table belongs to the process, and a window that was not closed
  // leaves its port open; each test ends the way a process would.
  void TearDown() override {
    for (unsigned port = 1; port <= kComPortCount; ++port) ComClose(port);
    qunsetenv("KOLVEN_PORTS_DIR");
    qunsetenv("KOLVEN_SYSFS_TTY");
    qunsetenv("KOLVEN_WINDOWS_DIR");
  }

  QString SettingsPath() const { return dir_.filePath(QStringLiteral("KolvenUtl.INI")); }
  IniFile Settings() const { return IniFile(SettingsPath().toStdString()); }
  void WriteSetting(const char* key, const std::string& value) {
    ASSERT_TRUE(Settings().WriteString("Option", key, value));
  }
  std::unique_ptr<TestForm> NewForm() { return NewForm(line_.io, line_.pacer); }
  // The form on another transport, e.g. a scripted recorder on FakePort.
  std::unique_ptr<TestForm> NewForm(PortIo& io, Pacer& pacer) {
    return std::make_unique<TestForm>(SettingsPath(), io, pacer);
  }

  QTemporaryDir dir_;
  QTemporaryDir windowsDir_;  // 0700, as the window directory wants it
  std::string portsDir_;
  SystemLine line_;  // the forms' ports: pseudo-terminals in the port directory
};

}  // namespace kolven::test
