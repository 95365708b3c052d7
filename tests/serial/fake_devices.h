// A fake sysfs and /dev tree of USB serial adapters, as udev lays them out:
// the tty class entry leads to the USB interface, the USB device above it has
// idVendor, idProduct, product and (when the adapter has one) serial; /dev
// holds the node and the /dev/serial/by-id and by-path links.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kolven::testing {

class FakeDevices {
 public:
  explicit FakeDevices(const std::string& root) : root_(root) {
    namespace fs = std::filesystem;
    fs::create_directories(sys() + "/class/tty");
    fs::create_directories(dev() + "/serial/by-id");
    fs::create_directories(dev() + "/serial/by-path");
    ::setenv("KOLVEN_SYSFS_TTY", (sys() + "/class/tty").c_str(), 1);
    ::setenv("KOLVEN_DEV_ROOT", dev().c_str(), 1);
  }
  ~FakeDevices() { ::unsetenv("KOLVEN_DEV_ROOT"); }

  // Plugs adapter `tty` into USB socket `socket`; an empty `serial` is an
  // adapter without a serial number. Two adapters with the same by-id name
  // share one link, which leads to the one plugged in last (as with udev).
  void plug(const std::string& tty, int socket, const std::string& serial = "",
            const std::string& product = "FT232R USB UART") {
    namespace fs = std::filesystem;
    const std::string usb = sys() + "/devices/usb1/1-" + std::to_string(socket);
    const std::string intf = usb + "/1-" + std::to_string(socket) + ":1.0/" + tty;
    fs::create_directories(intf);
    write(usb + "/idVendor", "0403");
    write(usb + "/idProduct", "6001");
    write(usb + "/product", product);
    if (!serial.empty()) write(usb + "/serial", serial);
    fs::create_directories(sys() + "/class/tty/" + tty);
    fs::create_directory_symlink(intf, sys() + "/class/tty/" + tty + "/device");
    write(sys() + "/class/tty/" + tty + "/type", "4");
    write(dev() + "/" + tty, "");
    relink(byId(serial), "../../" + tty);
    relink(byPath(socket), "../../" + tty);
  }

  // Unplugs the adapter in `socket` (named `tty`): its links go with it.
  void unplug(const std::string& tty, int socket) {
    namespace fs = std::filesystem;
    fs::remove_all(sys() + "/devices/usb1/1-" + std::to_string(socket));
    fs::remove_all(sys() + "/class/tty/" + tty);
    fs::remove(dev() + "/" + tty);
    for (const char* folder : {"/serial/by-id", "/serial/by-path"})
      for (const auto& e : fs::directory_iterator(dev() + folder))
        if (fs::read_symlink(e.path()) == "../../" + tty) fs::remove(e.path());
  }

  std::string node(const std::string& tty) const { return dev() + "/" + tty; }
  std::string byId(const std::string& serial) const {
    return dev() + "/serial/by-id/usb-FTDI_FT232R_USB_UART" + (serial.empty() ? "" : "_" + serial) + "-if00-port0";
  }
  std::string byPath(int socket) const {
    return dev() + "/serial/by-path/pci-0000:00:14.0-usb-0:" + std::to_string(socket) + ":1.0-port0";
  }

 private:
  std::string sys() const { return root_ + "/sys"; }
  std::string dev() const { return root_ + "/dev"; }
  static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text << "\n"; }
  static void relink(const std::string& link, const std::string& target) {
    std::filesystem::remove(link);
    std::filesystem::create_symlink(target, link);
  }

  std::string root_;
};

}  // namespace kolven::testing
