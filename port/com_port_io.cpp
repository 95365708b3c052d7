/*
 * Routes each port call either to the local serial layer or to a network port that talks to an RFC
 * 2217 server. Open chooses by asking the port map whether the port's entry holds a server
 * address. Later calls on the port look the number up with NetPort: a non-null result takes the
 * call, otherwise the serial function gets it. The failure queries carry no port number, so they
 * follow a flag that Open leaves behind.
 */
#include "com_port_io.h"

#include "network_port.h"
#include "port_map.h"
#include "line_settings.h"
#include "serial.h"

namespace kolven {
namespace {

using net::NetPort;

// The line of a rate code and format byte; bit rate 0 for an invalid code.
net::LineFormat NetworkFormat(std::int32_t rate, std::uint8_t format) {
  net::LineFormat line;
  line.bitRate = 0;
  const auto settings = serial_detail::LineSettingsFor(rate, format);
  if (!settings) return line;
  line.bitRate = settings->bitRate;
  line.parity = settings->parity == serial_detail::Parity::Odd    ? net::kParityOdd
                : settings->parity == serial_detail::Parity::Even ? net::kParityEven
                                                                  : net::kParityNone;
  line.stopSize = static_cast<std::uint8_t>(settings->stopBits);
  return line;
}

}  // namespace

bool ComPortIo::Open(unsigned port, std::int32_t rate, std::uint8_t format) {
  const std::string server = PortServer(port);
  // Set before either open is tried, so that after a failed open LastFailure and LastError ask the
  // transport that failed.
  lastOpenOnNetwork_ = !server.empty();
  if (!lastOpenOnNetwork_) return ComOpen(port, rate, format);
  return net::NetOpen(port, server, NetworkFormat(rate, format));
}

void ComPortIo::Close(unsigned port) {
  // Closes the number on both transports without consulting the port map, whose entry may have
  // changed since the open.
  net::NetClose(port);
  ComClose(port);
}

std::int32_t ComPortIo::Write(unsigned port, std::string_view text) {
  if (auto* n = NetPort(port)) return n->Write(text) ? 1 : 0;
  return ComWrite(port, text);
}

std::int32_t ComPortIo::RxCount(unsigned port) {
  if (auto* n = NetPort(port)) return n->RxCount();
  return ComRxCount(port);
}

std::int32_t ComPortIo::ReadByte(unsigned port) {
  if (auto* n = NetPort(port)) return n->ReadByte();
  return ComReadByte(port);
}

void ComPortIo::PurgeRx(unsigned port) {
  if (auto* n = NetPort(port)) return n->PurgeRx();
  ComPurgeRx(port);
}

bool ComPortIo::SetRate(unsigned port, std::int32_t rate) {
  if (auto* n = NetPort(port)) {
    // Format 0 only completes the call, since just the bit rate of the result is used: 9600
    // arrives as 9600, and a code of 0 or below as 0.
    return n->SetRate(NetworkFormat(rate, 0).bitRate);
  }
  return ComSetRate(port, rate);
}

int ComPortIo::Descriptor(unsigned port) {
  if (auto* n = NetPort(port)) return n->Descriptor();
  return ComDescriptor(port);
}

ComFailure ComPortIo::LastFailure() { return lastOpenOnNetwork_ ? net::NetLastFailure() : ComLastFailure(); }
std::string ComPortIo::LastError() { return lastOpenOnNetwork_ ? net::NetLastError() : ComLastError(); }
std::string ComPortIo::DevicePath(unsigned port) { return PortDevicePath(port); }

}  // namespace kolven
