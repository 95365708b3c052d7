// Closes the modal message boxes a test's windows open, so that a box the
// test expects is seen and one it does not expect fails it instead of
// waiting for a person.
#pragma once

#include <QStringList>
#include <QTimer>

#include <functional>

namespace kolven::test {

// Closes every modal message box that opens while it lives, noting its text
// and caption. Qt does not fire the closer's timer again while `whileShown`
// runs, so that may process events.
class BoxCloser {
 public:
  BoxCloser();
  BoxCloser(const BoxCloser&) = delete;
  BoxCloser& operator=(const BoxCloser&) = delete;

  // Forgets the boxes seen so far.
  void clear();

  QStringList texts;
  QStringList captions;
  std::function<void()> whileShown;  // runs while each box is open, before it is closed

 private:
  QTimer timer_;
};

}  // namespace kolven::test
