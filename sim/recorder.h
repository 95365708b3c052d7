// KolvenSim's emulated recorder: one unit on a pseudo-terminal, published in the
// port map as COM<n>, speaking the device side of the line protocol on a thread
// of its own.
//
//   kolven::sim::RecorderOptions opt;
//   opt.port = 3;
//   opt.portsDir = tempDir;               // tests: a private port directory
//   kolven::sim::Recorder unit(opt);
//   if (!unit.Start()) FAIL() << unit.LastError();
//   ... the host opens <tempDir>/COM3, sends "E\r" at 9600, switches to 57600 ...
//   EXPECT_TRUE(unit.transcript().WaitForCommand("E", 2000ms));
//   EXPECT_TRUE(unit.WaitForRemote(true, 2000ms));
//
// The unit checks the bit rate the host set (9600 idle, 57600 in remote mode)
// and ignores bytes sent at the other rate. Which rate a byte came at is
// decided from the host's opens, writes and closes as the kernel reports them
// in order and from the rates read around them (see host_sessions.h), not
// from how often the unit gets to look, so a loaded machine does not change
// the outcome for a host that is right.
//
// The unit is as quick as real firmware: it answers "E" `answerAfterMs`
// after the CR has reached it (the command's wire time at 9600 bit/s, 2.1 ms
// for "E\r", counted from when the unit read it), at 57600 bit/s, without
// waiting for the host. What the unit sends while the host's side is at
// another rate than the unit's reaches the host as a UART at the host's rate
// makes it out (line_noise.h): garbage, not text. Other answers leave as soon
// as the command is read (plus Misbehaviour::answerDelayMs). The pty is left
// as the kernel makes it (cooked): setting the line up is the host's job.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "kolven_contract.h"
#include "transcript.h"
#include "unique_fd.h"

namespace kolven::sim {

inline constexpr unsigned kIdleRate = kIdleBitRate;        // bit/s outside remote mode
inline constexpr unsigned kSessionRate = kSessionBitRate;  // bit/s in remote mode

enum class DmxMode { Off, On, Toggle };

// Faults a test (or a demo) can switch on; all off by default.
struct Misbehaviour {
  bool silent = false;               // answer nothing, act on nothing (commands still recorded)
  int answerDelayMs = 0;             // delay before each answer, ms
  int garbageBytesPerSecond = 0;     // random bytes between lines; kFullLineRate: as fast as the line carries (8N1)
  bool lineFeedAfterCr = false;      // "\r\n" ends each line
  bool displayBeforeStatus = false;  // a display line ("A00" + row 1) before each status reply
  bool questionBeforeReply = false;  // "?" in front of the first line of each answer
  bool zeroBytesInLines = false;     // a zero byte after the kind character of each line
  bool muteAfterRemote = false;      // answer "E", then send nothing while in remote mode
  int overlongLineBytes = 0;         // this many printable bytes without CR before each answer
  int hangUpAfterMs = -1;            // hang up this long after publishing (-1: never)
  int reconnectAfterMs = -1;         // after a hang-up, come back on a new pty after this long (-1: never)
};
inline constexpr int kFullLineRate = -1;

struct RecorderOptions {
  unsigned port = 1;         // COM number to publish
  std::string portsDir;      // empty: DefaultPortsDirectory()
  std::string name;          // label for traces; empty: "COM<port>"
  int firmware = 14;         // version in tenths, sent as "R14"
  std::uint8_t mode = 0x00;  // mode byte of status replies
  bool checkRate = true;     // ignore bytes sent at the wrong bit rate
  int answerAfterMs = 1;     // the answer to "E" leaves this long after the CR's wire time, ms
  // Kinder than real firmware: the answer to "E" waits (up to 1 s) until the
  // host's line is at the session rate, so that a host the machine did not
  // run in time still hears it. For tests whose subject is not the connect's
  // timing, on a machine that may be busy.
  bool waitForHost = false;
  int pollMs = 5;  // how often the unit looks at the line when nothing wakes it, ms
  DmxMode dmx = DmxMode::Toggle;
  int dmxPeriodMs = 3000;   // toggle period, ms
  int remoteTimeoutMs = 0;  // leave remote mode after this long without a command (0: never)
  std::uint32_t seed = 1;   // garbage generator seed
  Misbehaviour misbehaviour;
  // Called on the unit's thread for every transcript entry (e.g. a live trace).
  // Must not call back into the Recorder.
  std::function<void(const TranscriptEntry&)> observer;
};

class Recorder {
 public:
  explicit Recorder(RecorderOptions options);
  ~Recorder();  // Stop()
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Creates the pty (as the kernel makes it), publishes COM<port> and starts the unit's
  // thread. Returns false (LastError() says why) when the pty or the link cannot
  // be made, or when already started.
  bool Start();
  // Stops the thread, closes the pty and removes the link if it still points at
  // this unit's pty. Safe to call twice.
  void Stop();
  std::string LastError() const;

  // Published pty path ("/dev/pts/N"), empty while hung up or stopped. A pty
  // that comes back after a hang-up may get the same path again.
  std::string PtyPath() const;
  // How many times a pty has been published (1 after Start, +1 per come-back).
  unsigned publishCount() const;
  std::string LinkPath() const;  // "<portsDir>/COM<port>"

  // Misbehaviours and settings, changeable at any time from any thread. While the
  // unit runs, a setter returns once the unit's thread has taken the change, so
  // bytes the host writes afterwards meet the new setting.
  Misbehaviour misbehaviour() const;
  void SetMisbehaviour(const Misbehaviour& m);
  void SetDmx(DmxMode mode);
  void SetCheckRate(bool on);

  // Queues bytes to the host exactly as given (no CR added), behind any answer
  // already queued, whatever the rates of the two sides. SendLine adds the CR.
  void SendRaw(std::string bytes);
  void SendLine(std::string_view line) { SendRaw(std::string(line) + '\r'); }

  // The next `count` answers to host commands reach the host garbled, as line
  // noise would leave them (as a host listening at the other rate hears
  // them); the transcript shows them as garbled. Returns once the unit's
  // thread has taken the request.
  void GarbleAnswers(int count);

  // Hangs up now: closes the pty and removes the link; comes back on a new pty
  // after `reconnectAfterMs` (-1: stays away). The unit returns to idle.
  void HangUp(int reconnectAfterMs = -1);

  // What the unit's thread last saw, thread-safe.
  bool remote() const;
  unsigned hostRate() const;       // bit/s the host's side is set to, 0 unknown
  std::string Row(int row) const;  // display row 0 or 1 as the unit shows it
  std::uint64_t garbageBytesSent() const { return garbageSent_; }

  // Block until the condition holds or the timeout passes; true when it holds.
  bool WaitForRemote(bool remote, std::chrono::milliseconds timeout) const;
  bool WaitForHostRate(unsigned rate, std::chrono::milliseconds timeout) const;
  // Until publishCount() >= count and the pty is up.
  bool WaitForPublished(unsigned count, std::chrono::milliseconds timeout) const;
  // Until the link is gone (hung up).
  bool WaitForHungUp(std::chrono::milliseconds timeout) const;

  Transcript& transcript() { return transcript_; }
  const Transcript& transcript() const { return transcript_; }

 private:
  class Device;  // the thread's state; lives in recorder.cpp
  friend class Device;

  RecorderOptions options_;
  Transcript transcript_;
  std::unique_ptr<Device> device_;
  std::thread thread_;
  UniqueFd wakeFd_;
  std::atomic<std::uint64_t> garbageSent_{0};
  std::atomic<bool> running_{false};

  // Shared with the thread, guarded by mutex_.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string lastError_;
  std::string ptyPath_;
  unsigned publishCount_ = 0;
  std::uint64_t settingsGeneration_ = 0;  // bumped by every setter
  std::uint64_t appliedGeneration_ = 0;   // last one the thread took
  bool remote_ = false;
  unsigned hostRate_ = 0;
  std::string rows_[2];
  Misbehaviour misbehaviour_;
  DmxMode dmx_;
  bool checkRate_;
  std::string rawToSend_;
  int garbleRequests_ = 0;
  bool hangUpRequested_ = false;
  int hangUpReconnectMs_ = -1;
  bool stopRequested_ = false;

  void Wake() const;
  // Wakes the thread and waits until it has taken settings generation `gen`.
  void AwaitApplied(std::uint64_t gen);
};

}  // namespace kolven::sim
