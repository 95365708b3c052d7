// Shared by the libFuzzer target and the deterministic fuzz driver: one input
// through the Telnet layer in pieces, and as the whole stream of a scripted
// server on loopback through a real network port, with the invariants
// checked along the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kolven::fuzz {

// Byte 0 of the input: bit 0, the server answers the handshake as a serial
// server does before it sends the rest; bits 1-7, the size of the pieces the
// Telnet layer is fed. The rest is what the server sends, after which it
// closes. The port is opened, read until the connection ends, purged and
// switched in rate. Returns "" or the first invariant that failed: no more
// data than was sent, a receive queue within its cap, each refusal said once.
std::string RunScript(const std::uint8_t* data, std::size_t size);

}  // namespace kolven::fuzz
