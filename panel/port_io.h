// The transport a session talks to. ComPortIo uses the serial layer; tests may
// hand in a scripted fake where a pseudo-terminal would only slow them down.
#pragma once

#include <cstdint>
#include <string_view>

namespace kolven {

class PortIo {
 public:
  virtual ~PortIo() = default;
  virtual bool Open(unsigned port, std::int32_t rate, std::uint8_t format) = 0;
  virtual void Close(unsigned port) = 0;
  virtual std::int32_t Write(unsigned port, std::string_view text) = 0;
  virtual std::int32_t RxCount(unsigned port) = 0;
  virtual std::int32_t ReadByte(unsigned port) = 0;
  virtual void PurgeRx(unsigned port) = 0;
};

// The real serial ports of this process (common/serial.h).
class ComPortIo final : public PortIo {
 public:
  bool Open(unsigned port, std::int32_t rate, std::uint8_t format) override;
  void Close(unsigned port) override;
  std::int32_t Write(unsigned port, std::string_view text) override;
  std::int32_t RxCount(unsigned port) override;
  std::int32_t ReadByte(unsigned port) override;
  void PurgeRx(unsigned port) override;
};

}  // namespace kolven
