// The program's console: reading a password without showing it.
#pragma once

#include <optional>
#include <string>

namespace kolven::web {

inline constexpr std::size_t kMaxPasswordBytes = 1024;

// Whether standard input is a terminal.
bool InputIsTerminal();

// On a terminal: writes `prompt` to standard error and reads one line with
// echo off, turned on again when the read ends. Otherwise reads one line
// from standard input without a prompt. The line end is not
// part of the result; nothing at end of input or on a read error, and for a
// line longer than kMaxPasswordBytes.
std::optional<std::string> ReadSecretLine(const std::string& prompt);

}  // namespace kolven::web
