// libFuzzer entry: any server stream through the Telnet layer and a real
// network port on loopback.
#include <cstdio>
#include <cstdlib>

#include "port_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string failure = kolven::fuzz::RunScript(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "invariant violated: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
