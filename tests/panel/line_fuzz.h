// Shared by the libFuzzer target and the deterministic fuzz driver: runs one
// input through a session and checks its invariants after every line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "session.h"

namespace kolven::fuzz {

// "" when the session is sound, else what is wrong: LcdPos in 0..32, 32
// cells of one character U+0000..U+00FF each (never 126/127 unmapped),
// RcvBuf within Session::kMaxLine.
std::string CheckInvariants(const Session& session);

// Byte 0 of the input selects the variant (bit 0: slave), mode bit 0 of
// DevMode (bit 1) and the path of the rest (bits 2-3): ProcessLine per
// CR-separated line, the tick's receiver, RequestReply or the connect
// handshake. Returns "" or the first invariant that failed, with the line.
std::string RunInput(const std::uint8_t* data, std::size_t size);

}  // namespace kolven::fuzz
