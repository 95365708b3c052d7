// Deterministic fuzzing of KolvenWeb's readers for CTest: the corpus of
// tests/web/corpus/ and mutations of it, a fixed number of inputs from a
// fixed seed, each through RunInput with its invariants checked.
// Usage: web_fuzz_driver CORPUS_DIR [inputs] [seed]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "web_fuzz.h"

namespace {

std::vector<std::string> ReadCorpus(const std::filesystem::path& dir) {
  std::vector<std::string> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Mutator picks entries by index, so this order decides what a seed produces.
  std::sort(inputs.begin(), inputs.end());  // the directory's order is not fixed
  return inputs;
}

// Draws inputs from one random sequence, so the seed, the corpus and the order of calls fix what
// comes out. It keeps a reference to the corpus, which must outlive it and must not be empty, as
// Below(0) would divide by zero.
class Mutator {
 public:
  Mutator(unsigned seed, const std::vector<std::string>& corpus) : rng_(seed), corpus_(corpus) {}

  std::string Input() {
    std::string input = corpus_[Below(corpus_.size())];
    // Zero to five mutations; with zero the corpus entry goes out unchanged.
    for (unsigned n = Below(6); n > 0; --n) Mutate(input);
    return input;
  }

 private:
  unsigned Below(std::size_t n) { return static_cast<unsigned>(rng_() % n); }
  char Byte() {
    static const char kAlphabet[] = "{}[]\":,\\ \r\n0123456789-=&%+;/?GETPOSTHostOriginCookie:typekeyunitid";
    // Two draws in three come from the alphabet, without its closing NUL, and the third may be any
    // byte.
    return Below(3) != 0 ? kAlphabet[Below(sizeof kAlphabet - 1)] : static_cast<char>(Below(256));
  }
  void Mutate(std::string& s) {
    // For 5 bytes this gives 1 to 4. With one byte or none it is the end, where replacing and
    // erasing do nothing.
    const std::size_t pos = s.size() <= 1 ? s.size() : 1 + Below(s.size() - 1);  // the first byte picks the reader
    switch (Below(6)) {
      case 0:
        if (pos < s.size()) s[pos] = Byte();
        break;
      case 1: s.insert(s.begin() + static_cast<std::ptrdiff_t>(pos), Byte()); break;
      case 2:
        if (pos < s.size()) s.erase(pos, 1 + Below(8));
        break;
      case 3: s.insert(pos, std::string(Below(9000), Byte())); break;  // over the limits
      // The spliced entry loses its own reader byte. substr(1) throws on an empty string, so
      // corpus files need at least one byte.
      case 4: s.insert(pos, corpus_[Below(corpus_.size())].substr(1)); break;
      default: s.resize(pos); break;
    }
  }

  std::mt19937 rng_;
  const std::vector<std::string>& corpus_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: web_fuzz_driver CORPUS_DIR [inputs] [seed]\n");
    return 2;
  }
  const std::vector<std::string> corpus = ReadCorpus(argv[1]);
  const long inputs = argc > 2 ? std::atol(argv[2]) : 20000;
  const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atol(argv[3])) : 20261218u;
  if (corpus.empty()) {
    std::fprintf(stderr, "no corpus in %s\n", argv[1]);
    return 2;
  }
  Mutator mutator(seed, corpus);
  for (long i = 0; i < inputs; ++i) {
    // The corpus runs first and unmutated, in sorted order; an input count below its size leaves
    // the last entries out.
    const std::string input =
        i < static_cast<long>(corpus.size()) ? corpus[static_cast<std::size_t>(i)] : mutator.Input();
    const std::string failure =
        kolven::web::fuzz::RunInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    if (!failure.empty()) {
      // The index and seed, with the same corpus, are what it takes to reach this input again.
      std::fprintf(stderr, "input %ld (seed %u): %s\n", i, seed, failure.c_str());
      return 1;
    }
  }
  std::printf("%ld inputs: invariants held\n", inputs);
  return 0;
}
