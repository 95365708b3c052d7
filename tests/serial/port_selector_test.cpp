// The port selector follows adapters plugged in while the window is open.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QSignalSpy>
#include <QTest>

#include "com_ports_qt.h"
#include "fake_devices.h"
#include "pty_fixture.h"
#include "serial.h"

namespace kolven {
namespace {

using testing::FakeDevices;
using testing::PrivatePortMap;

QStringList Items(const QComboBox& box) {
  QStringList out;
  for (int i = 0; i < box.count(); ++i) out.append(box.itemText(i));
  return out;
}

class PortSelectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The adapter must be plugged in before the ports are listed: listing into a non-null list
    // gives it the lowest free number, 1, which is then selected.
    devices.plug("ttyUSB0", 1, "A1");
    QStringList ports;
    EnumComPorts(&ports, false);
    box.addItems(ports);
    SelectComPort(box, 1);
    WatchComPortList(box);
    box.show();
  }
  // Opens the selector the way a user does and closes it again.
  void openSelector() {
    QTest::mouseClick(&box, Qt::LeftButton);
    box.hidePopup();
  }
  // Declaration order matters: devices is built from map.sysfs(), so map must come first.
  PrivatePortMap map;
  FakeDevices devices{map.sysfs()};
  QComboBox box;
};

TEST_F(PortSelectorTest, AnAdapterPluggedInLaterAppearsWhenTheSelectorOpens) {
  ASSERT_EQ(Items(box), QStringList{"1"});
  // The spy starts after SetUp has made its selection, so it counts only index changes caused by
  // the refresh.
  QSignalSpy changed(&box, &QComboBox::currentIndexChanged);
  devices.plug("ttyUSB1", 2, "B2");
  openSelector();
  EXPECT_EQ(Items(box), (QStringList{"1", "2"}));
  EXPECT_EQ(box.currentText(), "1");
  EXPECT_EQ(changed.count(), 0) << "the refresh must not look like a choice";

  QTest::keyClick(&box, Qt::Key_F4);  // the keyboard opens it too
  box.hidePopup();
  // Plugged in after the F4 popup has closed, so entry 3 can come only from the Alt+Down opening.
  devices.plug("ttyUSB2", 3, "C3");
  QTest::keyClick(&box, Qt::Key_Down, Qt::AltModifier);
  box.hidePopup();
  EXPECT_EQ(Items(box), (QStringList{"1", "2", "3"}));
}

TEST_F(PortSelectorTest, TheChosenPortStaysWhenItsAdapterIsUnplugged) {
  devices.plug("ttyUSB1", 2, "B2");
  openSelector();
  devices.unplug("ttyUSB0", 1);
  openSelector();
  EXPECT_EQ(Items(box), (QStringList{"1", "2"}));
  EXPECT_EQ(box.currentText(), "1");
  // Back with the same serial number, the adapter is port 1 again; moving the choice to 2 then
  // leaves 1 unprotected at the next unplug.
  devices.plug("ttyUSB0", 1, "A1");
  SelectComPort(box, 2);
  devices.unplug("ttyUSB0", 1);
  openSelector();
  EXPECT_EQ(Items(box), QStringList{"2"}) << "an unplugged port that is not chosen goes";
}

TEST_F(PortSelectorTest, AnAdapterWithoutANumberIsNamedInTheTooltip) {
  EXPECT_TRUE(box.toolTip().isEmpty());
  for (unsigned n = 2; n <= kComPortCount; ++n) {
    // Each link needs an existing target, because a number whose device is absent could be reused.
    // With ttyUSB0 on 1 and these files on 2 to 16, no number is left for ttyUSB7.
    const std::string target = map.sysfs() + "/present" + std::to_string(n);
    std::ofstream(target) << "";
    map.link("COM" + std::to_string(n), target);
  }
  devices.plug("ttyUSB7", 2, "B2");
  openSelector();
  EXPECT_EQ(box.count(), static_cast<int>(kComPortCount));
  EXPECT_TRUE(box.toolTip().contains("ttyUSB7")) << box.toolTip().toStdString();
}

}  // namespace
}  // namespace kolven
