// Helpers shared by the link tests, besides the shared waits.
#pragma once

#include <QTemporaryDir>

#include <functional>
#include <string>

#include "support/event_wait.h"

namespace kolven::test {

// The whole content of a file ("" when missing).
std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& content);

// Runs `body` in a forked child and returns its exit status (0..255), or
// -signal when it was killed. With `unprivileged`, the child first drops to
// the user "nobody" (65534) when running as root, so that file permissions
// apply to it.
int RunInChild(const std::function<int()>& body, bool unprivileged = false);

}  // namespace kolven::test
