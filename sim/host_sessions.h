// The host's sessions on the emulator's pty, as the kernel reports them in
// order through inotify: each open, write and close of the device side.
//
// A pty tells its master the host's line settings only as they are now, so a
// rate read later may belong to a later session: a host that opens at 9600,
// writes and reopens at 57600 while the emulator's thread is not running
// leaves no trace of its 9600 in the settings. The order of opens, writes and
// closes is kept, though. A session's bytes are all written after its open
// set the rate, so a rate read after a write of the session was seen, while
// the session is still open, is that session's rate. A rate read before any
// write proves nothing: a host may take its time between the open and
// setting the rate (a busy machine, a look at who else holds the device). A
// session that wrote and closed before such a reading sent its bytes at a
// rate nobody can know: they are taken as sent at the right one.
//
// A host may also change the rate of an open session in place (write "E" at
// 9600, drain, set 57600), and an ioctl leaves no event. The bytes taken in
// one round were written after the previous round's bytes were taken; while
// the session stays open, the rate at their write is therefore the rate read
// now or the one read in the previous round, or, when the previous round saw
// writes (which may have come just before its reading), the one before that.
// The rate is taken to change at most once between two readings. Only
// readings after one of the session's writes count, as above; writes of a
// session without such a reading before them came at a rate nobody read:
// they are taken as sent at the right one.
//
// inotify merges an event with an identical one still queued, so two opens
// (or two closes) in a row may arrive as one. Whether anybody has the side
// open is therefore taken from the pty's hang-up state, read when no event
// came in between.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "unique_fd.h"

namespace kolven::sim {

// The host's side of the line as the pty shows it now.
struct HostLine {
  unsigned rate = 0;    // 0 when it cannot be read
  bool hungUp = false;  // nobody has the side open (never set before the first open)
};

class HostSessions {
 public:
  HostSessions() = default;
  ~HostSessions();
  HostSessions(const HostSessions&) = delete;
  HostSessions& operator=(const HostSessions&) = delete;

  // Starts watching the device side `path` of a new pty (dropping any earlier
  // watch and all state). False when inotify is not available: then nothing
  // is known and every query answers as for a host that never opened.
  bool Watch(const std::string& path);
  void Stop();
  bool watching() const { return fd_.valid(); }

  // Takes the events queued since the last call and reads the line with
  // `readLine` until no event came in between, so what was read belongs to
  // the session the events end with. Call it after taking the bytes the host
  // wrote so far: it says at which rates those bytes may have come.
  void Update(const std::function<HostLine()>& readLine);

  // Whether the host has the device side open.
  bool hostOpen() const { return open_ > 0; }
  // The rate read by the last Update while the host had the side open, else 0.
  unsigned currentRate() const { return currentRate_; }

  // Whether bytes taken before the last Update may have been sent at `rate`:
  // the open session's rate, its rate of the previous Updates as above, the
  // rate of a session that wrote and closed in the last two Updates, or any
  // rate when such a session closed before its rate could be read.
  bool MaySendAt(unsigned rate) const;

  // Call after all bytes the host wrote up to the last Update were taken:
  // what closed before the previous Update no longer matters.
  void EndBatch();

 private:
  struct Closed {
    bool unknownRate = false;
    std::vector<unsigned> rates;
  };
  bool TakeEvents();  // true when there were any
  void CloseSession(bool overflow);
  void FollowHangUp(bool hungUp);
  void ForgetReadings();
  // At the end of an Update; `afterAWrite`: the session had written before
  // the reading, so its rate was set (a reading between an open and the
  // host's setting of the rate shows the line's old rate).
  void ShiftReadings(bool afterAWrite);

  UniqueFd fd_;
  int open_ = 0;             // open descriptions of the device side
  bool everOpened_ = false;  // an open was seen (before it a pty shows no hang-up)
  bool wrote_ = false;       // the open session wrote something
  unsigned rate_ = 0;        // its rate, read after one of its writes; 0 while unknown
  unsigned currentRate_ = 0;
  // Readings of the open session in earlier Updates (0: none, or another
  // session's), and whether the previous Update took writes of it.
  unsigned previousRate_ = 0, olderRate_ = 0;
  bool previousTookWrites_ = false;
  bool tookWrites_ = false;  // this Update took writes
  // The earlier readings bytes taken before the last Update may have met, and
  // whether some of them were written before the session was first read.
  unsigned earlierRates_[2] = {0, 0};
  bool earlierUnknown_ = false;
  Closed earlier_, latest_;  // sessions closed in the previous and in the last Update
};

}  // namespace kolven::sim
