// Deterministic fuzzing of the Telnet layer and the network port for CTest:
// the seed corpus (fuzz_corpus/, the libFuzzer target's too) and a fixed
// number of mutations of it from a fixed seed, each through RunScript.
// Usage: port_fuzz_driver CORPUS_DIR [inputs] [seed]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "port_fuzz.h"

namespace {

std::string Run(const std::string& input) {
  return kolven::fuzz::RunScript(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR [inputs] [seed]\n", argv[0]);
    return 2;
  }
  const long inputs = argc > 2 ? std::atol(argv[2]) : 1500;
  std::mt19937 rng(argc > 3 ? static_cast<unsigned>(std::atol(argv[3])) : 33u);
  std::vector<std::string> corpus;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    std::ifstream in(entry.path(), std::ios::binary);
    corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (corpus.empty()) {
    std::fprintf(stderr, "no seed inputs in %s\n", argv[1]);
    return 2;
  }
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  // The protocol's bytes come up more often than others.
  const char kTelnet[] = {'\xff', '\xfa', '\xf0', '\xfb', '\xfc', '\xfd', '\xfe', ',', 'e', 'f', 'p', '\r'};
  for (long i = 0; i < inputs + static_cast<long>(corpus.size()); ++i) {
    std::string input = corpus[static_cast<std::size_t>(i) % corpus.size()];
    if (i >= static_cast<long>(corpus.size())) {
      for (std::size_t n = 1 + below(8); n > 0; --n) {
        const std::size_t at = input.empty() ? 0 : below(input.size());
        const char byte = below(2) ? kTelnet[below(sizeof kTelnet)] : static_cast<char>(below(256));
        switch (below(4)) {
          case 0:
            if (!input.empty()) input[at] = byte;
            break;
          case 1: input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), byte); break;
          case 2: input.erase(at, below(16)); break;
          default: input.insert(at, corpus[below(corpus.size())].substr(1)); break;
        }
      }
    }
    if (const std::string failure = Run(input); !failure.empty()) {
      std::fprintf(stderr, "input %ld: invariant violated: %s\n", i, failure.c_str());
      return 1;
    }
  }
  std::printf("%ld inputs, no finding\n", inputs + static_cast<long>(corpus.size()));
  return 0;
}
