// A minimal host-side reading of the display messages ("A", "S", "L", "P", "C"),
// written independently of the emulator so the tests can check what a host
// would show: 32 cells, row 2 at addresses 0x40.. folded to cells 16..31.
#pragma once

#include <cstdlib>
#include <string>

namespace kolven::sim::test {

class LcdDecoder {
 public:
  void Apply(const std::string& line) {
    if (line.empty()) return;
    const std::string body = line.substr(1);
    switch (line[0]) {
      case 'A':
        if (body.size() >= 2) Write(Address(body), body.substr(2));
        break;
      case 'S': Write(255, body); break;
      case 'L':
        if (body.size() == 2) Write(Address(body), std::string(16, ' '));
        break;
      case 'P':
        if (body.size() >= 2) {
          const int a = Fold(Address(body));
          if (a >= 0) pos_ = a;
          blink_ = true;
        }
        break;
      case 'C':
        if (body == "0C") blink_ = false;
        break;
      default: break;
    }
  }
  std::string Row(int row) const { return cells_.substr(row == 0 ? 0 : 16, 16); }
  int pos() const { return pos_; }
  bool blink() const { return blink_; }

 private:
  static int Address(const std::string& body) {
    char* end = nullptr;
    const std::string field = body.substr(0, 2);
    const long v = std::strtol(field.c_str(), &end, 16);
    return *end == '\0' ? static_cast<int>(v) : 255;
  }
  static int Fold(int a) {
    if (a == 255) return -1;
    if (a > 63) a -= 48;
    return a <= 31 ? a : -1;
  }
  void Write(int address, const std::string& text) {
    const int a = Fold(address);
    if (a >= 0) pos_ = a;
    for (char c : text) {
      if (pos_ > 31) break;
      cells_[static_cast<std::size_t>(pos_++)] = c;
    }
  }
  std::string cells_ = std::string(32, ' ');
  int pos_ = 0;
  bool blink_ = false;
};

}  // namespace kolven::sim::test
