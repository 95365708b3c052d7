// The COM port list of the port selectors: present ports, sorted by number.
#pragma once

#include <string>
#include <vector>

namespace kolven {

// Fills `destination` (replacing its entries; may be null to only count) with
// one entry per present port of the port map: its number in decimal ("3"),
// or with `withNames` the number, ": " and the device's friendly name cut
// before its first "(COM". Names that are not exactly COM<n> are skipped.
// Returns the number of entries. Only counting (no destination) gives no
// device a new number. `unnumbered`, when given, receives the present
// devices that could not get a number.
int EnumComPorts(std::vector<std::string>* destination, bool withNames, std::vector<std::string>* unnumbered = nullptr);

// The number of a list entry: the text before its first ":" as a decimal
// integer, 0 when it is not one.
int ComPortNumberOf(const std::string& entry);

// Sort order of the list: number of entry i1 minus number of entry i2.
int CompareComPortNumbers(const std::vector<std::string>& list, int i1, int i2);

// The index of the entry to select for `port` (> 0: first entry with that
// number; 0: the first entry reading exactly "none"), or -1 for no selection.
int ComPortIndexFor(const std::vector<std::string>& items, int port);

}  // namespace kolven
