#include "host_sessions.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>

namespace kolven::sim {

HostSessions::~HostSessions() { Stop(); }

bool HostSessions::Watch(const std::string& path) {
  Stop();
  fd_.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd_) return false;
  if (inotify_add_watch(fd_.get(), path.c_str(), IN_OPEN | IN_MODIFY | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    Stop();
    return false;
  }
  return true;
}

void HostSessions::Stop() {
  fd_.reset();
  open_ = 0;
  everOpened_ = false;
  wrote_ = false;
  rate_ = currentRate_ = 0;
  earlier_ = latest_ = {};
  ForgetReadings();
  earlierRates_[0] = earlierRates_[1] = 0;
  earlierUnknown_ = false;
}

void HostSessions::ForgetReadings() {
  previousRate_ = olderRate_ = 0;
  previousTookWrites_ = tookWrites_ = false;
}

void HostSessions::CloseSession(bool overflow) {
  if (overflow || (wrote_ && rate_ == 0)) latest_.unknownRate = true;
  else if (wrote_) latest_.rates.push_back(rate_);
  wrote_ = false;
  rate_ = 0;
  ForgetReadings();  // readings from here on belong to another session
}

bool HostSessions::TakeEvents() {
  alignas(inotify_event) char buf[4096];
  bool any = false;
  for (;;) {
    const ssize_t n = read(fd_.get(), buf, sizeof buf);
    if (n <= 0) return any;  // EAGAIN: all taken
    any = true;
    for (char* p = buf; p < buf + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      p += sizeof(inotify_event) + e->len;
      if (e->mask & IN_Q_OVERFLOW) {
        CloseSession(true);
      } else if (e->mask & IN_OPEN) {
        everOpened_ = true;
        if (open_++ > 0) CloseSession(false);  // another opener: a new session from here on
      } else if (e->mask & IN_MODIFY) {
        wrote_ = true;
        tookWrites_ = true;
      } else if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
        open_ = std::max(open_ - 1, 0);
        CloseSession(false);
      }
    }
  }
}

// Corrects the count of opens, which merged events may have left too low or
// too high, from whether the pty shows a hang-up.
void HostSessions::FollowHangUp(bool hungUp) {
  if (!everOpened_) return;
  if (hungUp && open_ > 0) {
    open_ = 0;
    CloseSession(false);
  } else if (!hungUp && open_ == 0) {
    open_ = 1;
    ForgetReadings();
  }
}

void HostSessions::Update(const std::function<HostLine()>& readLine) {
  if (!fd_) return;
  TakeEvents();
  for (int attempt = 0; attempt < 8; ++attempt) {
    const bool wroteBefore = wrote_;
    const HostLine line = readLine();
    if (TakeEvents()) continue;  // the host moved on meanwhile: read again
    FollowHangUp(line.hungUp);
    currentRate_ = open_ > 0 ? line.rate : 0;
    // The host sets the rate before its first write: a reading taken after
    // one of the session's writes is the session's rate.
    if (open_ > 0 && wroteBefore) rate_ = line.rate;
    ShiftReadings(wroteBefore);
    return;
  }
  latest_.unknownRate = true;  // a host too busy to pin down: give it the benefit of the doubt
  ShiftReadings(false);
}

void HostSessions::ShiftReadings(bool afterAWrite) {
  earlierRates_[0] = previousRate_;
  earlierRates_[1] = previousTookWrites_ ? olderRate_ : 0;
  earlierUnknown_ = open_ > 0 && ((tookWrites_ && previousRate_ == 0) || (previousTookWrites_ && olderRate_ == 0));
  olderRate_ = previousRate_;
  previousRate_ = afterAWrite ? currentRate_ : 0;
  previousTookWrites_ = tookWrites_;
  tookWrites_ = false;
}

bool HostSessions::MaySendAt(unsigned rate) const {
  auto in = [rate](const Closed& c) {
    return c.unknownRate || std::find(c.rates.begin(), c.rates.end(), rate) != c.rates.end();
  };
  const bool readNow = currentRate_ != 0 && rate == currentRate_;
  const bool readBefore = rate != 0 && (rate == earlierRates_[0] || rate == earlierRates_[1]);
  return readNow || readBefore || earlierUnknown_ || in(latest_) || in(earlier_);
}

void HostSessions::EndBatch() {
  earlier_ = std::move(latest_);
  latest_ = {};
}

}  // namespace kolven::sim
