// Whether this test program runs under AddressSanitizer. There the host's
// code runs several times slower, and the few microseconds between the
// connect's "E" and its rate switch become milliseconds of the sanitizer's
// own: the tests of how quickly the host switches run in the normal build.
#pragma once

namespace kolven::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif

}  // namespace kolven::test
