// What KolvenUtl, KolvenSlv and the recorder agree on, in one place: how the
// master starts and finds a slave monitor, and the two rates of the line.
// Free of Qt and of the serial layer, so that every part (the programs, the
// engine, the terminal tool and the emulator) can include it.
#pragma once

class QString;

namespace kolven {

// The slave monitor's program, beside the master's; also the base name of
// its settings ("KolvenSlv3" for slave 3).
inline constexpr char kSlaveProgram[] = "KolvenSlv";
// The window class a slave monitor publishes its window under.
inline constexpr char kSlaveWindowClass[] = "TDedEzaForm";
// Slave n's caption is this text followed by n ("KOLVEN Slave3").
inline constexpr char kSlaveCaptionPrefix[] = "KOLVEN Slave";
// Slave n's first command-line argument is this character followed by n ("-3").
inline constexpr char kSlaveArgumentPrefix = '-';

// "KOLVEN Slave" + n, the caption slave monitor n shows.
QString SlaveCaption(int n);
// "-" + n, the argument that starts slave monitor n.
QString SlaveArgument(int n);

// The line's rates: idle, where a recorder listens for the connect, and
// remote mode, which the answer to the connect request switches to.
inline constexpr unsigned kIdleBitRate = 9600;
inline constexpr unsigned kSessionBitRate = 57600;
// Their rate codes, as ComOpen and PortIo::Open take them.
inline constexpr int kRateIdle = 12;
inline constexpr int kRateSession = 15;

}  // namespace kolven
