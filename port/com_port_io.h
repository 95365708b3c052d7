// The machine's serial ports (serial.h) as a session's transport, and the
// ports whose entry names an RFC 2217 serial server (network_port.h): each
// call goes to the transport the port number leads to.
#pragma once

#include "port_io.h"

namespace kolven {

class ComPortIo final : public PortIo {
 public:
  bool Open(unsigned port, std::int32_t rate, std::uint8_t format) override;
  void Close(unsigned port) override;
  std::int32_t Write(unsigned port, std::string_view text) override;
  std::int32_t RxCount(unsigned port) override;
  std::int32_t ReadByte(unsigned port) override;
  void PurgeRx(unsigned port) override;
  bool SetRate(unsigned port, std::int32_t rate) override;
  int Descriptor(unsigned port) override;
  ComFailure LastFailure() override;
  std::string LastError() override;
  std::string DevicePath(unsigned port) override;

 private:
  bool lastOpenOnNetwork_ = false;  // which transport LastFailure and LastError ask
};

}  // namespace kolven
