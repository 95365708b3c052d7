// The exit statuses of the terminal programs (KolvenCtl, KolvenWeb): one
// meaning per number, so that scripts read them the same way.
#pragma once

namespace kolven {

inline constexpr int kExitDone = 0;
inline constexpr int kExitUsage = 2;     // a wrong command line or settings file
inline constexpr int kExitPort = 3;      // a port cannot be opened (KolvenWeb: the address cannot be listened on)
inline constexpr int kExitNoAnswer = 4;  // the recorder did not answer
// A signal ended the program early: 128 + the signal's number (130 for SIGINT).
inline constexpr int kExitSignalBase = 128;

}  // namespace kolven
