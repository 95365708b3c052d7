// Puts a session into the state a test starts from: a tick count just before
// a poll, an armed watchdog, a status word no line has set yet. Only tests
// write a session's state from outside.
#pragma once

#include "session.h"

namespace kolven {

class SessionTestApi {
 public:
  static SessionState& State(Session& session) { return session.state_; }
  static LcdModel& Lcd(Session& session) { return session.lcd_; }
};

}  // namespace kolven
