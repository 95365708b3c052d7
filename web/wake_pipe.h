// A signal from the server's thread to a unit's thread that there is work:
// a descriptor that turns readable, for the unit's wait to watch beside its
// port, until the unit drains it.
#pragma once

namespace kolven::web {

class WakePipe {
 public:
  // Throws std::system_error when the system has no descriptor left.
  WakePipe();
  ~WakePipe();
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;

  // The descriptor to wait on; never read or close it.
  int descriptor() const { return read_; }
  // Makes it readable; from any thread.
  void Signal();
  // Takes every signal given so far.
  void Drain();

 private:
  int read_ = -1;
  int write_ = -1;
};

}  // namespace kolven::web
