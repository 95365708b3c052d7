#include "units.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "firmware_version.h"
#include "paced_host.h"
#include "port_io.h"
#include "port_problem.h"
#include "resting_tick.h"
#include "session.h"
#include "steady_pacer.h"
#include "wake_pipe.h"

namespace kolven::web {
namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint16_t kFlickerBits = 0x8001;  // remote mode and DMX reception
constexpr std::size_t kMaxJobs = 8;             // requests waiting for one unit; more are answered "busy"

// The port layer of one unit, remembering whether the last write went out.
class WatchedPortIo final : public PortIo {
 public:
  explicit WatchedPortIo(std::unique_ptr<PortIo> io) : io_(std::move(io)) {}
  bool Open(unsigned port, std::int32_t rate, std::uint8_t format) override { return io_->Open(port, rate, format); }
  void Close(unsigned port) override { io_->Close(port); }
  std::int32_t Write(unsigned port, std::string_view text) override {
    const std::int32_t written = io_->Write(port, text);
    lastWriteOk = written != 0;
    return written;
  }
  std::int32_t RxCount(unsigned port) override { return io_->RxCount(port); }
  std::int32_t ReadByte(unsigned port) override { return io_->ReadByte(port); }
  void PurgeRx(unsigned port) override { io_->PurgeRx(port); }
  bool SetRate(unsigned port, std::int32_t rate) override { return io_->SetRate(port, rate); }
  int Descriptor(unsigned port) override { return io_->Descriptor(port); }
  ComFailure LastFailure() override { return io_->LastFailure(); }
  std::string LastError() override { return io_->LastError(); }
  std::string DevicePath(unsigned port) override { return io_->DevicePath(port); }

  bool lastWriteOk = false;

 private:
  std::unique_ptr<PortIo> io_;
};

// A cell's glyph as the display shows it: characters without a visible
// glyph (C0 and C1 controls) as a blank cell.
char CellByte(char16_t glyph) {
  if (glyph < 0x20 || (glyph >= 0x80 && glyph < 0xA0)) return ' ';
  return static_cast<char>(static_cast<unsigned char>(glyph));
}

}  // namespace

struct Job {
  ClientRequest request;
  std::function<void(const std::string&)> done;
};

// One unit: its session on its own thread, waiting on its port (and on the
// wake of a request) up to the next tick, the tick resting while it has
// nothing to do.
class UnitRunner final : private host::PacedHost {
 public:
  UnitRunner(int unit, int port, Installation::Hooks& hooks, std::unique_ptr<PortIo> io)
      : PacedHost(io_, pacer_),
        unit_(unit),
        port_(port),
        hooks_(hooks),
        io_(std::move(io)),
        pacer_(wake_.descriptor(), [this] { wake_.Drain(); }),
        session_(unit == 0 ? kMasterVariant : kSlaveVariant, *this, io_),
        tick_(session_) {
    view_.unit = unit;
    view_.master = unit == 0;
    view_.port = port;
    next_ = view_;
    for (std::string& row : next_.rows) row.assign(16, ' ');
  }
  ~UnitRunner() override { Stop(); }
  UnitRunner(const UnitRunner&) = delete;
  UnitRunner& operator=(const UnitRunner&) = delete;

  int unit() const { return unit_; }
  // The state before the thread starts.
  const UnitView& initialView() const { return view_; }

  void Start() {
    thread_ = std::thread([this] { Run(); });
  }
  void Stop() {
    pacer_.Stop();
    if (thread_.joinable()) thread_.join();
  }

  // From the server's thread: queues `job`, or answers "busy" at once while
  // the unit is connecting or listing (a key is never kept for later).
  void Submit(Job job) {
    {
      const std::lock_guard lock(mutex_);
      if (!busy_ && jobs_.size() < kMaxJobs) {
        jobs_.push_back(std::move(job));
        job.done = nullptr;
      }
    }
    if (job.done) return job.done("busy");
    wake_.Signal();
  }

 private:
  // ---- the thread
  void Run() {
    if (port_ > 0) OpenPort();
    Publish();
    auto timer = SteadyClock::now() + host::kTick;  // when the tick (or the end of its rest) is due
    tick_.Ran(SteadyClock::now());
    while (!pacer_.Stopped()) {
      // Bytes the serial layer took in with an earlier read wake no wait.
      if (ReceiveArrived() == 0) {
        const auto now = SteadyClock::now();
        if (timer > now) {
          const auto inputs = pacer_.counts().input;
          pacer_.AwaitInput(io_, static_cast<unsigned>(port_), std::chrono::ceil<milliseconds>(timer - now));
          // A port that reads as ready without a byte to take waits for the
          // tick instead of spinning.
          if (pacer_.counts().input != inputs && ReceiveArrived() == 0)
            pacer_.Sleep(std::chrono::ceil<milliseconds>(timer - SteadyClock::now()));
        }
      }
      if (pacer_.Stopped()) break;
      RunJobs();
      timer = NextTimer(timer);
      Publish();
    }
    if (session_.Remote()) session_.DisConActionExecute();
    session_.ClosePort();
    std::deque<Job> left;
    {
      const std::lock_guard lock(mutex_);
      left.swap(jobs_);
    }
    for (Job& job : left) Answer(job, "offline");
  }

  // Reads what arrived. During a rest the ticks left out before it are
  // counted first, so that the watchdog counts from these bytes.
  int ReceiveArrived() {
    tick_.CatchUp(SteadyClock::now());
    return session_.ReceiveArrived();
  }

  // Runs the tick when `timer` is due and says when it is due next: every
  // 50 ms, or at the end of a rest while the ticks have nothing to do; any
  // work ends a rest at once, counting the ticks it left out. In a session
  // the unit's bytes and the pages' requests do not end the rest: they only
  // move the watchdog's end later, never the poll or the watchdog earlier.
  // A session's rest lasts until the tick that polls or ends the watchdog,
  // which runs as the rest ends: one wake-up per poll, not two.
  SteadyClock::time_point NextTimer(SteadyClock::time_point timer) {
    const auto now = SteadyClock::now();
    const bool idle = host::SessionTicksIdle(session_, true);
    if (tick_.resting()) {
      if (now < timer && (idle || session_.Remote())) return timer;
      // The session counts the ticks left out up to, not including, its work.
      const auto untilNext = tick_.Wake(now);
      if (now < timer || !session_.Remote()) return now + (idle ? tick_.Rest(untilNext) : untilNext);
    } else if (now < timer) {
      return timer;
    }
    session_.Timer1Timer();
    session_.DisConActionUpdate();
    tick_.Ran(now);
    if (host::SessionTicksIdle(session_, true)) return now + tick_.Rest(host::kTick);
    // In a session only the polls and the watchdog's end need a tick here:
    // the page blinks the cursor and flickers the lamp itself.
    if (const std::int32_t untilWork = session_.TicksUntilSessionWork(); untilWork > 1)
      return now + tick_.Rest(host::kTick, untilWork);
    timer += host::kTick;
    return timer < now ? now + host::kTick : timer;  // fell behind: no burst of ticks
  }

  void RunJobs() {
    for (;;) {
      Job job;
      {
        const std::lock_guard lock(mutex_);
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      Answer(job, Carry(job.request));
    }
  }

  // Carries out one request; "" when done, else the reason's key.
  std::string Carry(const ClientRequest& r) {
    const bool master = unit_ == 0;
    switch (r.type) {
      case RequestType::Key:
        if (!master) return "bad-request";
        if (!session_.ComOpened()) return "offline";
        if (!session_.Remote()) return "not-remote";
        io_.lastWriteOk = false;
        session_.K_ActionExecute(r.key);
        return io_.lastWriteOk ? "" : "write-failed";
      case RequestType::Connect:
        if (!session_.ComOpened()) return "offline";
        if (!session_.ConnectActionEnabled()) return "remote";
        // The ticks an idle rest left out are counted before the session
        // begins: in a session the count stops short of the next poll.
        tick_.CatchUp(SteadyClock::now());
        SetBusy(true);
        session_.ConnectActionExecute();
        SetBusy(false);
        return session_.Remote() ? "" : "no-answer";
      case RequestType::Disconnect:
        if (!session_.DisConActionEnabled()) return "not-remote";
        session_.DisConActionExecute();
        return "";
      case RequestType::List: {
        if (!master) return "bad-request";
        if (!session_.ProgListActionEnabled()) return "not-remote";
        SetBusy(true);
        lines_.clear();
        session_.ListPrograms();
        SetBusy(false);
        hooks_.post([this, lines = lines_] { listed_(unit_, lines); });
        return "";
      }
      case RequestType::Release:
        if (session_.Remote()) session_.DisConActionExecute();
        session_.ClosePort();
        held_ = false;
        hooks_.log("unit " + std::to_string(unit_) + " released COM" + std::to_string(port_));
        return "";
      case RequestType::Reclaim:
        if (held_ && session_.ComOpened()) return "";
        held_ = true;
        if (port_ <= 0 || !OpenPort()) return "offline";
        hooks_.log("unit " + std::to_string(unit_) + " took COM" + std::to_string(port_) + " back");
        return "";
      case RequestType::TakeControl: return "bad-request";
    }
    return "bad-request";
  }

  // Opens the unit's port at the idle rate, keeping why it failed.
  bool OpenPort() {
    const bool opened = session_.OpenStoredPort(port_);
    openProblem_ = opened ? "" : LastOpenProblem(io_, port_);
    if (!opened) hooks_.log("unit " + std::to_string(unit_) + ": COM" + std::to_string(port_) + ": " + openProblem_);
    return opened;
  }

  void Answer(Job& job, std::string error) {
    hooks_.post([done = std::move(job.done), error = std::move(error)] { done(error); });
  }

  void SetBusy(bool busy) {
    {
      const std::lock_guard lock(mutex_);
      busy_ = busy;
    }
    Publish();
  }

  // Sends the state when it differs from the last one sent. Runs on every
  // wake-up: the state is filled in place, so a still unit allocates nothing.
  void Publish() {
    UnitView& v = next_;
    v.held = held_;
    v.portOk = session_.ComOpened();
    if (v.portOk || port_ <= 0) v.reason.clear();
    else v.reason = held_ ? openProblem_ : "released";
    v.remote = session_.Remote();
    {
      const std::lock_guard lock(mutex_);
      v.busy = busy_;
    }
    const auto& cells = session_.lcd().cells();
    for (std::size_t k = 0; k < cells.size(); ++k) v.rows[k / 16][k % 16] = CellByte(cells[k].glyph);
    v.lit = session_.lcd().panelColour() == LcdColour::Lit;
    const int pos = session_.lcd().LcdPos;
    v.cursorOn = session_.lcd().CsrBlink && pos < LcdModel::kCells;
    v.cursorRow = pos < LcdModel::kCells ? pos / 16 : 1;
    v.cursorCol = pos < LcdModel::kCells ? pos % 16 : 15;
    v.dmx = (session_.DevStt() & kFlickerBits) == kFlickerBits;
    if (const std::int32_t version = session_.DevVer(); version != firmwareOf_) {
      firmwareOf_ = version;
      v.firmware = unit_ == 0 && version > 0 ? FirmwareVersionText(version) : "";
    }
    if (v == view_) return;
    view_ = v;
    hooks_.post([this, v] { changed_(v); });
  }

  // ---- SessionHost
  void UpdateActions() override { session_.DisConActionUpdate(); }
  void AppendProgramLine(std::string_view text, bool grey) override { lines_.push_back({std::string(text), grey}); }
  void RepaintLcd() override { Publish(); }
  void Beep() override {}
  void ShowError(const std::string& text) override { hooks_.log("unit " + std::to_string(unit_) + ": " + text); }

 public:
  // Set by the installation before Start; run on the server's thread.
  std::function<void(const UnitView&)> changed_;
  std::function<void(int, const std::vector<ProgramLine>&)> listed_;

 private:
  const int unit_;
  const int port_;
  Installation::Hooks& hooks_;
  WatchedPortIo io_;
  WakePipe wake_;
  host::SteadyPacer pacer_;
  Session session_;
  host::RestingTick tick_;
  std::thread thread_;
  std::mutex mutex_;
  std::deque<Job> jobs_;
  bool busy_ = false;
  // The thread's own.
  bool held_ = true;
  std::string openProblem_;
  UnitView view_;                // the state last sent
  UnitView next_;                // the state being read, kept for its strings' room
  std::int32_t firmwareOf_ = 0;  // the version next_.firmware shows
  std::vector<ProgramLine> lines_;
};

Installation::Installation(const WebOptions& options, Hooks hooks, PortFactory ports)
    : hooks_(std::move(hooks)), programs_(kSlaveCount + 1) {
  auto add = [&](int unit, int port) {
    if (port <= 0) return;
    auto runner = std::make_unique<UnitRunner>(unit, port, hooks_, ports());
    runner->changed_ = [this](const UnitView& view) {
      for (UnitView& v : views_)
        if (v.unit == view.unit) v = view;
      if (hooks_.stateChanged) hooks_.stateChanged(view);
    };
    runner->listed_ = [this](int listed, const std::vector<ProgramLine>& lines) {
      programs_[static_cast<std::size_t>(listed)] = lines;
      if (hooks_.programsRead) hooks_.programsRead(listed, lines);
    };
    views_.push_back(runner->initialView());
    units_.push_back(std::move(runner));
  };
  add(0, options.port);
  for (int k = 0; k < kSlaveCount; ++k) add(k + 1, options.slaves[static_cast<std::size_t>(k)]);
}

Installation::~Installation() {
  for (auto& unit : units_) unit->Stop();
}

void Installation::Start() {
  for (auto& unit : units_) unit->Start();
}

std::vector<UnitView> Installation::Views() { return views_; }

void Installation::Submit(const ClientRequest& request, std::function<void(const std::string&)> done) {
  const auto it = std::find_if(units_.begin(), units_.end(), [&](const auto& u) { return u->unit() == request.unit; });
  if (it == units_.end()) return done("no-unit");
  (*it)->Submit(Job{request, std::move(done)});
}

std::optional<std::vector<ProgramLine>> Installation::Programs(int unit) const {
  if (unit < 0 || static_cast<std::size_t>(unit) >= programs_.size()) return std::nullopt;
  return programs_[static_cast<std::size_t>(unit)];
}

}  // namespace kolven::web
