/*
 * Passes each port operation to the matching Com function with the same arguments and returns its
 * result unchanged, adding no state, checks or error handling of its own.
 */
#include "port_io.h"

#include "serial.h"

namespace kolven {

bool ComPortIo::Open(unsigned port, std::int32_t rate, std::uint8_t format) { return ComOpen(port, rate, format); }
void ComPortIo::Close(unsigned port) { ComClose(port); }
std::int32_t ComPortIo::Write(unsigned port, std::string_view text) { return ComWrite(port, text); }
std::int32_t ComPortIo::RxCount(unsigned port) { return ComRxCount(port); }
std::int32_t ComPortIo::ReadByte(unsigned port) { return ComReadByte(port); }
void ComPortIo::PurgeRx(unsigned port) { ComPurgeRx(port); }

}  // namespace kolven
