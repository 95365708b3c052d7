// Support for the fault-matrix tests: private folders for ports, settings and
// windows per test, bounded waits that run the event loop, a closer for modal
// boxes, memory and liveness probes, and children (this test program started
// again in a child mode, optionally as the unprivileged user "nobody").
#pragma once

#include <QApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

#include "support/box_closer.h"
#include "support/event_wait.h"
#include "support/fakes.h"

namespace kolven::systest {

// The unprivileged user the tests drop to (root sees through file modes).
inline constexpr uid_t kNobody = 65534;

// The shared bounded waits, off-thread calls, box closer and display rows.
using test::BoxCloser;
using test::EventLoopTurns;
using test::OffThread;
using test::RowText;
using test::WaitUntil;
using namespace std::chrono_literals;

// Resident memory of this process in KiB (VmRSS), or -1.
long VmRssKb();
// Resident memory of process `pid` in KiB, or -1 when it is gone.
long VmRssKb(pid_t pid);

// The whole content of a file ("" when missing or unreadable).
std::string ReadAll(const QString& path);
bool WriteAll(const QString& path, const std::string& bytes);

// A private set of folders for one test, named in the environment the
// programs read: KOLVEN_PORTS_DIR, KOLVEN_SETTINGS_DIR, KOLVEN_WINDOWS_DIR
// (0700) and an empty KOLVEN_SYSFS_TTY, so that no test sees another test's
// ports, settings or windows, nor the machine's serial ports. The root folder
// is open for traversal (0755) so that a child dropped to "nobody" reaches
// what a test opens to it explicitly.
class PrivateFolders {
 public:
  PrivateFolders();
  ~PrivateFolders();
  PrivateFolders(const PrivateFolders&) = delete;
  PrivateFolders& operator=(const PrivateFolders&) = delete;

  bool valid() const { return root_.isValid(); }
  QString root() const { return root_.path(); }
  QString ports() const { return root_.filePath(QStringLiteral("ports")); }
  QString settings() const { return root_.filePath(QStringLiteral("settings")); }
  QString windows() const { return root_.filePath(QStringLiteral("windows")); }
  QString Path(const QString& name) const { return root_.filePath(name); }

 private:
  QTemporaryDir root_;
};

// The test program itself, started as a child in a mode of its own (see
// system_main.cpp): `mode` and `arguments` follow "--child=<mode>".
QString SelfProgram();

// Starts SelfProgram in child mode `mode` after dropping to user "nobody"
// (when running as root). Returns the child's exit status (0..255), -signal
// when it was killed, or -1000 when it had to be killed after `timeoutMs`.
int RunChildAsNobody(const std::string& mode, const QStringList& arguments, int timeoutMs = 30000);

// The child modes; `arguments` are those after "--child=<mode>". Returns the
// exit status of the child.
int RunChildMode(const std::string& mode, const QStringList& arguments);

}  // namespace kolven::systest
