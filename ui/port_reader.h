// Reading a session's port the moment bytes arrive, instead of on the next
// 50 ms tick: the port's descriptor wakes the event loop and the waiting
// bytes go through the session's receiver at once. The tick keeps blinking,
// setting the indicator, counting the watchdog and polling as before; it
// also reads whatever is left, so nothing depends on the notifier alone.
#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace kolven {
class PortIo;
class Session;
}  // namespace kolven

namespace kolven::ui {

class PortReader : public QObject {
  Q_OBJECT

 public:
  // Follows the port of `session` on `io` (both must outlive the reader) through
  // every reopen and port change: before the event loop waits and on every
  // timeout of `tick` (the form's Timer1, which also re-arms a notifier that
  // found nothing to read). Reads only while `tick` is active: a stopped
  // tick (the window closing) receives nothing, as before.
  PortReader(Session& session, PortIo& io, const QTimer& tick, QObject* parent);
  ~PortReader() override;

  // Watches the descriptor of the session's current port (none when closed).
  void Follow();
  // The descriptor watched now, -1 for none.
  int watched() const { return fd_; }
  // Whether arriving bytes wake the event loop now (false after a wake-up
  // found nothing to read, until the next tick).
  bool armed() const;

 signals:
  // Bytes were read and interpreted.
  void received();

 private:
  void Read();
  void Rearm();

  Session& session_;
  PortIo& io_;
  const QTimer& tick_;
  std::unique_ptr<QSocketNotifier> notifier_;
  int fd_ = -1;
};

}  // namespace kolven::ui
