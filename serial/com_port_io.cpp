/*
 * Forwards each call of the port interface unchanged to the serial layer, and DevicePath to the
 * port map. The methods neither read nor change anything in the object, so the port number alone
 * selects the line, and the failure queries cannot tell which port their answer concerns.
 */
#include "com_port_io.h"

#include "port_map.h"
#include "serial.h"

namespace kolven {

bool ComPortIo::Open(unsigned port, std::int32_t rate, std::uint8_t format) { return ComOpen(port, rate, format); }
void ComPortIo::Close(unsigned port) { ComClose(port); }
std::int32_t ComPortIo::Write(unsigned port, std::string_view text) { return ComWrite(port, text); }
std::int32_t ComPortIo::RxCount(unsigned port) { return ComRxCount(port); }
std::int32_t ComPortIo::ReadByte(unsigned port) { return ComReadByte(port); }
void ComPortIo::PurgeRx(unsigned port) { ComPurgeRx(port); }
bool ComPortIo::SetRate(unsigned port, std::int32_t rate) { return ComSetRate(port, rate); }
int ComPortIo::Descriptor(unsigned port) { return ComDescriptor(port); }
ComFailure ComPortIo::LastFailure() { return ComLastFailure(); }
std::string ComPortIo::LastError() { return ComLastError(); }
std::string ComPortIo::DevicePath(unsigned port) { return PortDevicePath(port); }

}  // namespace kolven
