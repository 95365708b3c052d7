// The transport a session talks to: numbered serial ports. ComPortIo
// (com_port_io.h) is the machine's serial layer; tests may hand in a
// scripted fake where a pseudo-terminal would only slow them down.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kolven {

// Port numbers 1..kComPortCount name the ports; 0 and numbers above make
// every operation fail without effect. Linux: the port map's sixteen
// entries. Windows numbers the ports itself, and USB adapters there often
// get COM17 and above: every number a COM port can have.
#ifdef _WIN32
inline constexpr unsigned kComPortCount = 255;
#else
inline constexpr unsigned kComPortCount = 16;
#endif

// Why an open failed, for a caller that wants to explain it.
enum class ComFailure { None, InvalidArgument, Missing, Permission, Busy, Settings, Other };

class PortIo {
 public:
  virtual ~PortIo() = default;
  virtual bool Open(unsigned port, std::int32_t rate, std::uint8_t format) = 0;
  virtual void Close(unsigned port) = 0;
  virtual std::int32_t Write(unsigned port, std::string_view text) = 0;
  virtual std::int32_t RxCount(unsigned port) = 0;
  virtual std::int32_t ReadByte(unsigned port) = 0;
  virtual void PurgeRx(unsigned port) = 0;
  // Changes the bit rate of open port `port` in place, once what was written
  // has left the port at the old rate; what arrives after the change is kept.
  // False when the port is not open or the rate cannot be set.
  virtual bool SetRate(unsigned port, std::int32_t rate) = 0;

  // A descriptor that turns readable when bytes arrive on open port `port`,
  // for an event loop or a poll to wait on; -1 when there is none (the port
  // is closed, or the transport cannot be waited on). Never read or close it.
  virtual int Descriptor(unsigned) { return -1; }
  // Why the last Open failed and the system's message for it.
  virtual ComFailure LastFailure() { return ComFailure::Other; }
  virtual std::string LastError() { return {}; }
  // The device port `port` reaches (empty when unknown).
  virtual std::string DevicePath(unsigned) { return {}; }
};

}  // namespace kolven
