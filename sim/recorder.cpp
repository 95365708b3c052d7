#include "recorder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <utility>
#include <vector>

#include "host_sessions.h"
#include "line_noise.h"
#include "port_link.h"
#include "pty_rate.h"
#include "recorder_model.h"
#include "unique_fd.h"
#include "wire_time.h"

namespace kolven::sim {

using std::chrono::milliseconds;

namespace {
constexpr std::size_t kMaxCommandLength = 64;             // longer host lines are dropped whole
constexpr std::size_t kMaxQueuedAnswers = 256;            // answers waiting for a slow host
constexpr auto kHostWaitLimit = std::chrono::seconds(1);  // how long a patient unit holds the answer to "E"
constexpr std::size_t kMaxGarbageChunk = 4096;
constexpr int kBitsPerByte = 10;  // 8N1: start, eight data bits, stop

// How long `bytes` take on the wire at `rate` bit/s.
std::chrono::nanoseconds WireTime(std::size_t bytes, unsigned rate) {
  if (rate == 0) return {};
  return std::chrono::nanoseconds(static_cast<std::int64_t>(bytes) * kBitsPerByte * 1'000'000'000LL / rate);
}

// The line rate other than `rate`, at which a host that missed the switch listens.
unsigned OtherRate(unsigned rate) { return rate == kSessionRate ? kIdleRate : kSessionRate; }
}  // namespace

// Everything the unit's thread owns: the pty, the model, the output queue.
class Recorder::Device {
 public:
  explicit Device(Recorder& owner)
      : r_(owner), opt_(owner.options_), model_(opt_.firmware, opt_.mode), rng_(opt_.seed) {}
  ~Device() { ClosePty(); }

  // Creates a pty and publishes it. Empty text on success.
  std::string OpenPty();
  void Run();

 private:
  struct Pending {
    std::string bytes;               // what goes on the line
    std::vector<std::string> lines;  // for the transcript
    Clock::time_point notBefore;
    unsigned rate = 0;              // the rate the unit sends it at; 0: reaches the host as it is
    bool garble = false;            // garbled on purpose, as line noise would
    Clock::time_point holdUntil{};  // held back until then while the host's line is at another rate
  };
  // When and how an answer leaves the unit.
  struct AnswerAt {
    Clock::time_point due;
    unsigned rate = 0;       // the unit's line rate for it
    bool toCommand = false;  // an answer to a host command (not the unit's own news)
    bool toEnter = false;    // the answer to "E"
  };
  struct Snapshot {
    Misbehaviour m;
    DmxMode dmx = DmxMode::Off;
    bool checkRate = true;
    std::string raw;
    int garble = 0;  // answers newly asked to be garbled
    bool hangUp = false;
    int hangUpReconnectMs = -1;
    bool stop = false;
  };

  Snapshot TakeSnapshot();
  void PublishState();
  void Log(TranscriptEntry::Kind kind, std::string text, unsigned rate = 0);
  void ClosePty();
  void HangUp(Clock::time_point now, int reconnectMs);
  void UpdateHostPresence();
  void ReadHost(Clock::time_point now, const Snapshot& s);
  bool SentAtRate(unsigned expected, unsigned rateAfter) const;
  void HandleLine(const std::string& line, Clock::time_point now, const Snapshot& s, unsigned rate);
  void Answer(std::vector<std::string> lines, const AnswerAt& at, const Snapshot& s);
  void Flush(const Snapshot& s);
  bool WriteSome();
  void Garbage(Clock::time_point now, const Snapshot& s);
  void Dmx(Clock::time_point now, DmxMode mode);
  void PollOnce(Clock::time_point now);
  unsigned ExpectedRate() const { return model_.remote() ? kSessionRate : kIdleRate; }

  Recorder& r_;
  const RecorderOptions& opt_;
  RecorderModel model_;
  std::mt19937 rng_;

  UniqueFd master_;
  std::string pty_;
  bool hostClosed_ = false;  // the host's side is not open (reads fail with EIO)
  HostSessions sessions_;    // the host's opens, writes and closes, in order
  unsigned rateNow_ = 0;     // the host's rate as last sampled
  std::string lineBuf_;
  bool discarding_ = false;  // an over-long command is being dropped up to its CR
  std::deque<Pending> out_;
  std::string partial_;  // unwritten rest of the answer being written
  Clock::time_point publishedAt_{};
  bool awaitingReconnect_ = false;
  Clock::time_point reconnectAt_{};
  Clock::time_point lastCommand_{};
  Clock::time_point dmxToggleAt_{};
  Clock::time_point lastGarbage_{};
  double garbageOwed_ = 0;
  int garbleLeft_ = 0;  // answers still to be garbled on purpose
};

std::string Recorder::Device::OpenPty() {
  UniqueFd fd(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::string("posix_openpt: ") + std::strerror(errno);
  char name[256];
  if (grantpt(fd.get()) != 0 || unlockpt(fd.get()) != 0 || ptsname_r(fd.get(), name, sizeof name) != 0) {
    const int err = errno;
    return std::string("cannot unlock the pty: ") + std::strerror(err);
  }
  // The line stays as the kernel makes it (cooked, as a USB adapter comes
  // up): setting it up is the host's job. On a pty the settings are shared, so
  // anything done here would be done for the host.
  sessions_.Watch(name);
  const std::string dir = opt_.portsDir;
  const std::string error = PublishPortLink(dir, opt_.port, name);
  if (!error.empty()) return error;
  master_ = std::move(fd);
  pty_ = name;
  hostClosed_ = sessions_.watching();  // nobody has opened it yet
  rateNow_ = PtyLineRate(master_.get());
  publishedAt_ = Clock::now();
  {
    std::lock_guard lock(r_.mutex_);
    r_.ptyPath_ = pty_;
    ++r_.publishCount_;
  }
  r_.changed_.notify_all();
  Log(TranscriptEntry::Kind::Event, "published " + PortLinkPath(dir, opt_.port) + " -> " + pty_);
  return {};
}

void Recorder::Device::ClosePty() {
  if (!master_) return;
  master_.reset();
  sessions_.Stop();
  RemovePortLink(opt_.portsDir, opt_.port, pty_);
  pty_.clear();
  {
    std::lock_guard lock(r_.mutex_);
    r_.ptyPath_.clear();
  }
  r_.changed_.notify_all();
}

void Recorder::Device::Log(TranscriptEntry::Kind kind, std::string text, unsigned rate) {
  TranscriptEntry entry{kind, std::move(text), rate, Clock::now()};
  if (opt_.observer) opt_.observer(entry);
  r_.transcript_.Add(std::move(entry));
}

Recorder::Device::Snapshot Recorder::Device::TakeSnapshot() {
  std::lock_guard lock(r_.mutex_);
  Snapshot s;
  s.m = r_.misbehaviour_;
  s.dmx = r_.dmx_;
  s.checkRate = r_.checkRate_;
  s.raw.swap(r_.rawToSend_);
  s.garble = std::exchange(r_.garbleRequests_, 0);
  s.hangUp = r_.hangUpRequested_;
  s.hangUpReconnectMs = r_.hangUpReconnectMs_;
  r_.hangUpRequested_ = false;
  s.stop = r_.stopRequested_;
  r_.appliedGeneration_ = r_.settingsGeneration_;
  return s;
}

void Recorder::Device::PublishState() {
  std::string row0 = model_.Row(0), row1 = model_.Row(1);
  bool changed = false;
  {
    std::lock_guard lock(r_.mutex_);
    changed = r_.remote_ != model_.remote() || r_.hostRate_ != rateNow_ || r_.rows_[0] != row0 || r_.rows_[1] != row1;
    r_.remote_ = model_.remote();
    r_.hostRate_ = rateNow_;
    r_.rows_[0] = std::move(row0);
    r_.rows_[1] = std::move(row1);
  }
  if (changed) r_.changed_.notify_all();
}

void Recorder::Device::HangUp(Clock::time_point now, int reconnectMs) {
  model_.Reset();  // the unit comes back as after power-on
  PublishState();
  if (master_.valid()) {
    Log(TranscriptEntry::Kind::Event, "hang-up " + pty_);
    ClosePty();
  }
  out_.clear();
  partial_.clear();
  lineBuf_.clear();
  discarding_ = false;
  awaitingReconnect_ = reconnectMs >= 0;
  reconnectAt_ = now + milliseconds(std::max(reconnectMs, 0));
}

void Recorder::Device::UpdateHostPresence() {
  pollfd p{master_.get(), POLLIN, 0};
  if (poll(&p, 1, 0) >= 0) hostClosed_ = (p.revents & POLLHUP) != 0;
  // Before the first open a pty reports no hang-up, but bytes written then
  // would meet a cooked line that echoes them back.
  if (sessions_.watching() && !sessions_.hostOpen()) hostClosed_ = true;
}

// Whether bytes taken from the line were sent at `expected`. The sessions
// know the rates the host's bytes may have come at; without them (no inotify)
// the samples around the read are all there is.
bool Recorder::Device::SentAtRate(unsigned expected, unsigned rateAfter) const {
  if (sessions_.watching()) return sessions_.MaySendAt(expected);
  return expected == rateNow_ || expected == rateAfter;
}

void Recorder::Device::ReadHost(Clock::time_point now, const Snapshot& s) {
  std::string bytes;
  char buf[256];
  bool drained = false;
  while (bytes.size() < 4096) {
    const ssize_t n = read(master_.get(), buf, sizeof buf);
    if (n <= 0) {  // EAGAIN: nothing more; EIO: the host's side is closed
      drained = true;
      break;
    }
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  // The host may have reopened at another rate since it wrote these bytes:
  // the sessions, taken after the bytes, say which rates they may have come at.
  sessions_.Update([this] {
    pollfd p{master_.get(), POLLIN, 0};
    const bool hungUp = poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0;
    return HostLine{PtyLineRate(master_.get()), hungUp};
  });
  const unsigned rateAfter = sessions_.watching() ? sessions_.currentRate() : PtyLineRate(master_.get());
  struct BatchEnd {
    HostSessions& sessions;
    bool drained;
    ~BatchEnd() {
      if (drained) sessions.EndBatch();
    }
  } batchEnd{sessions_, drained};
  if (bytes.empty()) return;
  std::string ignored;
  for (const char c : bytes) {
    const unsigned expected = ExpectedRate();
    const bool rateOk = SentAtRate(expected, rateAfter);
    if (s.checkRate && !rateOk) {  // noise to the unit; it garbles any command begun
      ignored += c;
      lineBuf_.clear();
      discarding_ = false;
      continue;
    }
    if (c == '\r') {
      if (discarding_) Log(TranscriptEntry::Kind::Ignored, "over-long command dropped", rateNow_);
      else HandleLine(lineBuf_, now, s, s.checkRate ? expected : rateNow_);
      lineBuf_.clear();
      discarding_ = false;
    } else if (c == '\n' || c == '\0') {
      // a terminal's line feed, or a zero byte: not part of any command
    } else if (discarding_ || lineBuf_.size() >= kMaxCommandLength) {
      discarding_ = true;
      lineBuf_.clear();
    } else {
      lineBuf_ += c;
    }
  }
  if (!ignored.empty()) Log(TranscriptEntry::Kind::Ignored, Escape(ignored), rateNow_);
}

void Recorder::Device::HandleLine(const std::string& line, Clock::time_point now, const Snapshot& s, unsigned rate) {
  Log(TranscriptEntry::Kind::Command, Escape(line), rate);
  lastCommand_ = now;
  if (s.m.silent) return;
  Reply reply = model_.Command(line, now);
  // The unit answers at the rate it heard the command at, except "E", which
  // it answers at the session rate, a set time after the CR has reached it
  // (the command's wire time at the rate it came at), whether or not the host
  // has got there yet.
  AnswerAt at{now, rate, true, reply.enteredRemote};
  if (reply.enteredRemote) {
    // Counted from the moment the bytes were read, not from the start of
    // this round, which may lie before the host wrote them.
    at.due = Clock::now() + WireTime(line.size() + 1, rate) + milliseconds(std::max(opt_.answerAfterMs, 0));
    at.rate = kSessionRate;
  }
  Answer(std::move(reply.lines), at, s);
}

void Recorder::Device::Answer(std::vector<std::string> lines, const AnswerAt& at, const Snapshot& s) {
  if (lines.empty() || s.m.silent) return;
  if (s.m.muteAfterRemote && model_.remote() && !at.toEnter) return;
  if (out_.size() >= kMaxQueuedAnswers) return;  // a host that never reads must not grow the queue
  if (s.m.displayBeforeStatus && !lines.front().empty() && lines.front()[0] == ':')
    lines.insert(lines.begin(), "A00" + model_.Row(0));
  if (s.m.questionBeforeReply) lines.front().insert(0, "?");
  Pending p;
  if (s.m.overlongLineBytes > 0) {
    std::string junk;
    for (int i = 0; i < s.m.overlongLineBytes; ++i) junk += static_cast<char>('0' + i % 43);
    p.bytes += junk;
    p.lines.push_back(junk);
  }
  for (std::string& line : lines) {
    if (s.m.zeroBytesInLines && !line.empty()) line.insert(1, 1, '\0');
    p.bytes += line;
    p.bytes += s.m.lineFeedAfterCr ? "\r\n" : "\r";
    p.lines.push_back(Escape(line));
  }
  p.notBefore = at.due + milliseconds(std::max(s.m.answerDelayMs, 0));
  p.rate = at.rate;
  if (at.toEnter && opt_.waitForHost) p.holdUntil = p.notBefore + kHostWaitLimit;
  if (at.toCommand && garbleLeft_ > 0) {
    --garbleLeft_;
    p.garble = true;
  }
  out_.push_back(std::move(p));
}

bool Recorder::Device::WriteSome() {
  while (!partial_.empty()) {
    const ssize_t n = write(master_.get(), partial_.data(), partial_.size());
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) return false;
      partial_.clear();  // the host went away: the rest is lost
      return true;
    }
    partial_.erase(0, static_cast<std::size_t>(n));
  }
  return true;
}

void Recorder::Device::Flush(const Snapshot& s) {
  if (!WriteSome()) return;
  while (!out_.empty()) {
    Pending& head = out_.front();
    if (Clock::now() < head.notBefore) return;  // due by now, not by the start of this round
    const bool lost = hostClosed_;
    // Bytes that leave the unit while the host's line is at another rate
    // arrive as its UART makes them out: garbage, not text.
    const unsigned hostRate = PtyLineRate(master_.get());
    const bool rateMismatch = s.checkRate && head.rate != 0 && hostRate != 0 && hostRate != head.rate;
    if (rateMismatch && !lost && !head.garble && Clock::now() < head.holdUntil) {
      head.notBefore = Clock::now() + milliseconds(1);  // a patient unit looks again
      return;
    }
    const bool garbled = !lost && (head.garble || rateMismatch);
    const unsigned heardAt = rateMismatch ? hostRate : OtherRate(head.rate);
    const auto kind = lost      ? TranscriptEntry::Kind::Lost
                      : garbled ? TranscriptEntry::Kind::Garbled
                                : TranscriptEntry::Kind::Sent;
    for (auto& line : head.lines) Log(kind, line, garbled ? heardAt : 0);
    if (garbled) partial_ = HeardAt(head.bytes, head.rate, heardAt);
    else if (!lost) partial_ = std::move(head.bytes);
    out_.pop_front();
    if (!WriteSome()) return;
  }
}

void Recorder::Device::Garbage(Clock::time_point now, const Snapshot& s) {
  int rate = s.m.garbageBytesPerSecond;
  if (rate == kFullLineRate) rate = static_cast<int>((rateNow_ ? rateNow_ : kIdleRate) / FrameBits({}));
  const double elapsed = std::chrono::duration<double>(now - lastGarbage_).count();
  lastGarbage_ = now;
  if (rate <= 0 || hostClosed_ || !partial_.empty()) {
    garbageOwed_ = 0;
    return;
  }
  garbageOwed_ = std::min(garbageOwed_ + rate * elapsed, static_cast<double>(kMaxGarbageChunk));
  const auto n = static_cast<std::size_t>(garbageOwed_);
  if (n == 0) return;
  garbageOwed_ -= static_cast<double>(n);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(rng_() & 0xFF);
  const ssize_t written = write(master_.get(), bytes.data(), bytes.size());
  if (written > 0) r_.garbageSent_ += static_cast<std::uint64_t>(written);
}

void Recorder::Device::Dmx(Clock::time_point now, DmxMode mode) {
  if (mode != DmxMode::Toggle) {
    model_.setDmx(mode == DmxMode::On);
    return;
  }
  if (now >= dmxToggleAt_) {
    model_.setDmx(!model_.dmx());
    dmxToggleAt_ = now + milliseconds(std::max(opt_.dmxPeriodMs, 1));
  }
}

void Recorder::Device::PollOnce(Clock::time_point now) {
  pollfd fds[2] = {{r_.wakeFd_.get(), POLLIN, 0}, {-1, 0, 0}};
  // A closed host side reports POLLHUP at once: then only wake up to look again.
  if (master_.valid() && !hostClosed_)
    fds[1] = {master_.get(), static_cast<short>(POLLIN | (partial_.empty() ? 0 : POLLOUT)), 0};
  // To the nanosecond: a held-back answer leaves when it is due, not at the
  // next whole millisecond.
  std::chrono::nanoseconds timeout = milliseconds(std::max(opt_.pollMs, 1));
  if (!out_.empty() && out_.front().notBefore > now)
    timeout = std::min(timeout, std::chrono::nanoseconds(out_.front().notBefore - now));
  const auto whole = std::chrono::floor<std::chrono::seconds>(timeout);
  const timespec wait{static_cast<time_t>(whole.count()), static_cast<long>((timeout - whole).count())};
  if (ppoll(fds, 2, &wait, nullptr) > 0 && (fds[0].revents & POLLIN)) {
    std::uint64_t value = 0;
    [[maybe_unused]] const ssize_t n = read(r_.wakeFd_.get(), &value, sizeof value);
  }
}

void Recorder::Device::Run() {
  dmxToggleAt_ = lastGarbage_ = lastCommand_ = Clock::now();
  for (;;) {
    const Snapshot s = TakeSnapshot();
    r_.changed_.notify_all();  // setters wait for their change to be taken
    if (s.stop) break;
    garbleLeft_ += s.garble;  // before this round reads the host: the request came first
    auto now = Clock::now();
    if (s.hangUp) HangUp(now, s.hangUpReconnectMs);
    if (master_.valid() && s.m.hangUpAfterMs >= 0 && now - publishedAt_ >= milliseconds(s.m.hangUpAfterMs))
      HangUp(now, s.m.reconnectAfterMs);
    if (!master_ && awaitingReconnect_ && now >= reconnectAt_) {
      awaitingReconnect_ = false;
      const std::string error = OpenPty();
      if (!error.empty()) {  // try again a little later
        Log(TranscriptEntry::Kind::Event, "cannot come back: " + error);
        awaitingReconnect_ = true;
        reconnectAt_ = now + milliseconds(1000);
      }
    }
    if (master_.valid()) {
      rateNow_ = PtyLineRate(master_.get());
      Dmx(now, s.dmx);
      ReadHost(now, s);
      UpdateHostPresence();
      if (opt_.remoteTimeoutMs > 0 && model_.remote() && now - lastCommand_ >= milliseconds(opt_.remoteTimeoutMs)) {
        Log(TranscriptEntry::Kind::Event, "remote mode timed out");
        Answer({model_.DropRemote()}, AnswerAt{now, kSessionRate}, s);
      }
      Answer(model_.Tick(now), AnswerAt{now, ExpectedRate()}, s);
      if (!s.raw.empty()) {
        Pending p;
        p.bytes = s.raw;
        p.lines.push_back(Escape(s.raw.back() == '\r' ? s.raw.substr(0, s.raw.size() - 1) : s.raw));
        p.notBefore = now;
        out_.push_back(std::move(p));
      }
      PublishState();  // before the lines go out, so a host reading them sees the state
      Flush(s);
      Garbage(now, s);
    }
    PublishState();
    PollOnce(Clock::now());
  }
  ClosePty();
}

// ---- Recorder ----

Recorder::Recorder(RecorderOptions options)
    : options_(std::move(options)),
      misbehaviour_(options_.misbehaviour),
      dmx_(options_.dmx),
      checkRate_(options_.checkRate) {
  if (options_.portsDir.empty()) options_.portsDir = DefaultPortsDirectory();
  if (options_.name.empty()) options_.name = "COM" + std::to_string(options_.port);
}

Recorder::~Recorder() { Stop(); }

bool Recorder::Start() {
  if (thread_.joinable()) {
    std::lock_guard lock(mutex_);
    lastError_ = "already started";
    return false;
  }
  wakeFd_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wakeFd_) {
    std::lock_guard lock(mutex_);
    lastError_ = std::string("eventfd: ") + std::strerror(errno);
    return false;
  }
  stopRequested_ = false;
  device_ = std::make_unique<Device>(*this);
  const std::string error = device_->OpenPty();
  if (!error.empty()) {
    device_.reset();
    wakeFd_.reset();
    std::lock_guard lock(mutex_);
    lastError_ = error;
    return false;
  }
  running_ = true;
  thread_ = std::thread([this] { device_->Run(); });
  return true;
}

void Recorder::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
  }
  Wake();
  thread_.join();
  running_ = false;
  device_.reset();
  wakeFd_.reset();
}

void Recorder::Wake() const {
  if (!wakeFd_) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(wakeFd_.get(), &one, sizeof one);
}

void Recorder::AwaitApplied(std::uint64_t gen) {
  Wake();
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::seconds(2), [&] { return !running_ || appliedGeneration_ >= gen; });
}

std::string Recorder::LastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

std::string Recorder::PtyPath() const {
  std::lock_guard lock(mutex_);
  return ptyPath_;
}

std::string Recorder::LinkPath() const { return PortLinkPath(options_.portsDir, options_.port); }

Misbehaviour Recorder::misbehaviour() const {
  std::lock_guard lock(mutex_);
  return misbehaviour_;
}

void Recorder::SetMisbehaviour(const Misbehaviour& m) {
  std::uint64_t gen = 0;
  {
    std::lock_guard lock(mutex_);
    misbehaviour_ = m;
    gen = ++settingsGeneration_;
  }
  AwaitApplied(gen);
}

void Recorder::SetDmx(DmxMode mode) {
  std::uint64_t gen = 0;
  {
    std::lock_guard lock(mutex_);
    dmx_ = mode;
    gen = ++settingsGeneration_;
  }
  AwaitApplied(gen);
}

void Recorder::SetCheckRate(bool on) {
  std::uint64_t gen = 0;
  {
    std::lock_guard lock(mutex_);
    checkRate_ = on;
    gen = ++settingsGeneration_;
  }
  AwaitApplied(gen);
}

void Recorder::SendRaw(std::string bytes) {
  if (bytes.empty()) return;
  {
    std::lock_guard lock(mutex_);
    rawToSend_ += bytes;
  }
  Wake();
}

void Recorder::GarbleAnswers(int count) {
  if (count <= 0) return;
  std::uint64_t gen = 0;
  {
    std::lock_guard lock(mutex_);
    garbleRequests_ += count;
    gen = ++settingsGeneration_;
  }
  AwaitApplied(gen);
}

void Recorder::HangUp(int reconnectAfterMs) {
  {
    std::lock_guard lock(mutex_);
    hangUpRequested_ = true;
    hangUpReconnectMs_ = reconnectAfterMs;
  }
  Wake();
}

bool Recorder::remote() const {
  std::lock_guard lock(mutex_);
  return remote_;
}

unsigned Recorder::hostRate() const {
  std::lock_guard lock(mutex_);
  return hostRate_;
}

std::string Recorder::Row(int row) const {
  std::lock_guard lock(mutex_);
  return rows_[row == 0 ? 0 : 1];
}

bool Recorder::WaitForRemote(bool remote, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return remote_ == remote; });
}

bool Recorder::WaitForHostRate(unsigned rate, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return hostRate_ == rate; });
}

bool Recorder::WaitForPublished(unsigned count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return !ptyPath_.empty() && publishCount_ >= count; });
}

unsigned Recorder::publishCount() const {
  std::lock_guard lock(mutex_);
  return publishCount_;
}

bool Recorder::WaitForHungUp(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return ptyPath_.empty(); });
}

}  // namespace kolven::sim
