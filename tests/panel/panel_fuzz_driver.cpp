// Deterministic fuzzing of the line interpreter for CTest: random and mutated
// lines from a seed corpus, a fixed number of inputs from a fixed seed, each
// run through RunInput with the invariants checked after every line.
// Usage: panel_fuzz_driver [inputs] [seed]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "line_fuzz.h"

namespace {

const char* const kSeeds[] = {
    ":800100",
    ":000000",
    ":8001FF",
    ":80010",
    ":8G0100",
    "a05hello",
    "A45",
    "AFFxyz",
    "A50xyz",
    "A4F\x7E\x7F\xC8",
    "A00 DISCONNECTED!  ",
    "C0C",
    "C0c",
    "C0F",
    "L40",
    "L08",
    "P4A",
    "PZZ",
    "P4",
    "Sxyz",
    "S",
    "R12",
    "R1",
    "Rxy",
    "R07:05:0000000:0000960",
    "R07:00:0000960:0000000",
    "R64:99:0000000:FFFFFFF",
    "R03:-1:0000000:0000028",
    "R07:NO DATA",
    "RS1:NO DATA",
    "RS2:00:01:02:03",
    "RS5:00",
    "Rs1:NO DATA",
    "\nA00AB",
    "?R01:NO DATA",
    "R0?1:05",
};

class Mutator {
 public:
  explicit Mutator(unsigned seed) : rng_(seed) {}

  std::string Line() {
    std::string line;
    switch (Below(10)) {
      case 0:  // random bytes
        for (unsigned n = Below(40); n > 0; --n) line.push_back(RandomByte());
        return line;
      case 1:  // a long line
        line.assign(Below(3000), static_cast<char>(RandomByte()));
        return line;
      default:
        line = kSeeds[Below(std::size(kSeeds))];
        for (unsigned n = Below(4); n > 0; --n) Mutate(line);
        return line;
    }
  }

  unsigned Below(std::size_t n) { return static_cast<unsigned>(rng_() % n); }

 private:
  char RandomByte() {
    // Mostly the protocol's alphabet, sometimes anything except CR.
    static const char kAlphabet[] = "0123456789ABCDEFabcdefSsRrLlPpCc:?- \n";
    if (Below(4) != 0) return kAlphabet[Below(sizeof kAlphabet - 1)];
    char c;
    do c = static_cast<char>(Below(256));
    while (c == '\r');
    return c;
  }

  void Mutate(std::string& line) {
    const std::size_t pos = line.empty() ? 0 : Below(line.size());
    switch (Below(6)) {
      case 0:
        if (!line.empty()) line[pos] = RandomByte();
        break;
      case 1: line.insert(line.begin() + static_cast<std::ptrdiff_t>(pos), RandomByte()); break;
      case 2:
        if (!line.empty()) line.erase(pos, 1);
        break;
      case 3: line.resize(pos); break;
      case 4: line += kSeeds[Below(std::size(kSeeds))]; break;
      default:
        if (!line.empty()) line[0] = static_cast<char>(line[0] ^ 0x20);  // flips the kind's case
        break;
    }
  }

  std::mt19937 rng_;
};

}  // namespace

int main(int argc, char** argv) {
  const long inputs = argc > 1 ? std::atol(argv[1]) : 60000;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atol(argv[2])) : 20261215u;
  Mutator mutator(seed);
  long lines = 0;
  for (long i = 0; i < inputs; ++i) {
    std::string input(1, static_cast<char>(mutator.Below(256)));  // variant and path
    for (unsigned n = 1 + mutator.Below(8); n > 0; --n, ++lines) input += mutator.Line() + '\r';
    const std::string failure =
        kolven::fuzz::RunInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    if (!failure.empty()) {
      std::fprintf(stderr, "input %ld (seed %u): %s\n", i, seed, failure.c_str());
      return 1;
    }
  }
  std::printf("%ld inputs, %ld lines: invariants held\n", inputs, lines);
  return 0;
}
