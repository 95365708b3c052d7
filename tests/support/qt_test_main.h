// The start of every Qt test program: a QApplication (offscreen unless the
// environment names a platform), then the tests.
#pragma once

#include <functional>
#include <optional>

namespace kolven::test {

// Creates the application and runs the tests. `before` sees the command line
// once the application exists; when it returns a status, the program ends
// with it instead of running the tests (a test program started again as a
// child of a test).
int RunQtTests(int argc, char** argv, const std::function<std::optional<int>(int, char**)>& before = {});

}  // namespace kolven::test
