// The program list on standard output: the window's lines as text, or one
// record per entry as CSV or JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "remote_link.h"

namespace kolven::ctl {

// One entry of the list, read back from the line the window shows for it.
struct ListRecord {
  bool sequence = false;  // false: a program
  int number = 0;         // program 1..64 or sequence 1..4
  bool recorded = false;  // false: the grey "__" line of an entry without data
  long plays = 0;         // play count; 0 = endless loop (shown as LP)
  std::string length;     // running time as shown (bytes as received), trailing blank removed
  std::string text;       // the whole line as shown (bytes as received)
};

// The record of a list line; nothing for the blank separator line.
std::optional<ListRecord> RecordOf(const ListLine& line);

// Bytes as received (one char per byte, Latin-1) as UTF-8 for a terminal;
// control characters, which have no glyph, become U+FFFD.
std::string ReceivedToUtf8(std::string_view bytes);

// The whole output of the list command in `format`, ending with a line end.
std::string FormatList(const std::vector<ListLine>& lines, ListFormat format);

}  // namespace kolven::ctl
