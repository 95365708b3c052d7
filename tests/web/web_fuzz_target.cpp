// libFuzzer entry: any input through KolvenWeb's request reader or message parser.
#include <cstdio>
#include <cstdlib>

#include "web_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string failure = kolven::web::fuzz::RunInput(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "invariant violated: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
