// The termios2 form of the line settings, for code that includes
// <asm/termbits.h> (which cannot stand beside <termios.h>).
#pragma once

#include <asm/termbits.h>

#include "serial_internal.h"

namespace kolven::serial_detail {

// `current` with the line settings of `s` applied: raw bytes both ways (no
// echo, no line editing, no CR/NL translation, no software or hardware flow
// control, reads that never wait), 8 data bits, parity and stop bits as
// given, the bit rate as a standard speed code where there is one, else BOTHER.
termios2 LineTermios(termios2 current, const LineSettings& s);

}  // namespace kolven::serial_detail
