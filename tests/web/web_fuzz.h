// Fuzzing KolvenWeb's input readers: the HTTP request reader (Beast's parser
// under the server's limits, then the site's answer and the upgrade's
// checks) and the WebSocket message parser, with their invariants checked.
// Shared by the libFuzzer target and the deterministic driver CTest runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kolven::web::fuzz {

// The first byte chooses the reader (even: HTTP, odd: a WebSocket message);
// the rest is its input. Returns "" when every invariant held, else what
// broke.
std::string RunInput(const std::uint8_t* data, std::size_t size);

}  // namespace kolven::web::fuzz
