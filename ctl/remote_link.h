// The recorder on one COM port, driven by the panel's session without a
// window: open, connect, ticks, keys, program list and disconnect. Every wait
// waits on the port (bytes are taken in as they arrive) and on the signals.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "com_port_io.h"
#include "paced_host.h"
#include "session.h"
#include "steady_pacer.h"

namespace kolven::ctl {

// Thrown out of any wait (and so out of the session's blocking handshake and
// listing) when SIGINT, SIGTERM or SIGHUP arrives; the caller then calls
// RemoteLink::Abandon and ends with 128 + signo.
struct Interrupted {
  int signo;
};

// A line of the program list as the window shows it.
struct ListLine {
  std::string text;   // bytes as received, one char per byte
  bool grey = false;  // an entry without data
};

// The serial layer, counting the status polls written and the bytes received.
class CountingPortIo final : public PortIo {
 public:
  bool Open(unsigned port, std::int32_t rate, std::uint8_t format) override { return io_.Open(port, rate, format); }
  void Close(unsigned port) override { io_.Close(port); }
  std::int32_t Write(unsigned port, std::string_view text) override;
  std::int32_t RxCount(unsigned port) override { return io_.RxCount(port); }
  std::int32_t ReadByte(unsigned port) override;
  void PurgeRx(unsigned port) override { io_.PurgeRx(port); }
  bool SetRate(unsigned port, std::int32_t rate) override { return io_.SetRate(port, rate); }
  int Descriptor(unsigned port) override { return io_.Descriptor(port); }
  ComFailure LastFailure() override { return io_.LastFailure(); }
  std::string LastError() override { return io_.LastError(); }
  std::string DevicePath(unsigned port) override { return io_.DevicePath(port); }

  std::uint64_t pollsWritten = 0;
  std::uint64_t bytesRead = 0;

 private:
  ComPortIo io_;
};

class RemoteLink final : private host::PacedHost {
 public:
  static constexpr std::chrono::milliseconds kTick{50};

  explicit RemoteLink(int port);
  ~RemoteLink() override;  // frees the port
  RemoteLink(const RemoteLink&) = delete;
  RemoteLink& operator=(const RemoteLink&) = delete;

  Session& session() { return session_; }
  const Session& session() const { return session_; }
  int port() const { return port_; }
  // The port layer, for why an Open failed.
  PortIo& io() { return io_; }

  // Opens the port at the idle rate, as the window does at start. False when
  // it cannot be opened (ComLastFailure and ComLastError say why).
  bool Open();
  // The session's connect handshake. True when the recorder is in remote mode.
  bool Connect();
  // The session's disconnect ("Q" in remote mode), then ticks for up to a
  // second until the recorder reports that it left remote mode; frees the port.
  void Disconnect();
  // After a signal: "Q" when the recorder may be in remote mode (also in the
  // middle of the handshake), up to a second for its answer unless another
  // signal comes, then frees the port. Never throws.
  void Abandon();

  // Runs the 50 ms tick (and the display's update rule) and takes in bytes as
  // they arrive until `done` holds, the watchdog fires or `timeout` passes;
  // true when `done` holds. `done` is asked after each tick and each arrival.
  bool TickUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // One tick now.
  void Tick();
  // Presses a key (1..7) and waits until the recorder has answered a status
  // poll sent after it and the line has gone quiet, so the display shows the
  // key's effect. False when no answer came (watchdog or two seconds).
  bool PressKey(int key);
  // Lets the ticks take in what the recorder sends on its own after the
  // connect (version, display), so that the next request meets a quiet line.
  // False when no answer came.
  bool Settle() { return AwaitStatusAfterPoll(); }

  bool watchdogFired() const { return watchdogFired_; }
  // Lines appended by the session's program listing.
  const std::vector<ListLine>& listLines() const { return listLines_; }

  // Called when the session wants the display painted during its handshake.
  std::function<void()> onRepaint;
  // Called for every signal that does not end the command (SIGWINCH).
  std::function<void(int)> onOtherSignal;

  // Waits `ms` milliseconds, throwing Interrupted on SIGINT, SIGTERM, SIGHUP.
  void Pause(int ms);

  // How the session's waits on the port ended.
  const host::SteadyPacer::Counts& waitCounts() const { return pacer_.counts(); }

 private:
  // SessionHost
  void UpdateActions() override;
  void AppendProgramLine(std::string_view text, bool grey) override;
  void RepaintLcd() override;
  void Beep() override {}
  void ShowError(const std::string& text) override;

  // Takes the pending signal: throws Interrupted for one that ends the
  // command, passes any other on.
  void OnSignal();
  // Waits on the port until `until` or the next tick, whichever is first,
  // taking in bytes as they arrive; runs the tick when it is due.
  void Step(std::chrono::steady_clock::time_point until);
  // Status polls written and status messages received that are still owed.
  std::uint64_t PollsOwed() const;
  bool AwaitStatusAfterPoll();

  int port_;
  CountingPortIo io_;
  host::SteadyPacer pacer_;
  Session session_;
  std::chrono::steady_clock::time_point nextTick_{};
  bool connecting_ = false;
  bool watchdogFired_ = false;
  std::uint64_t statusesSeen_ = 0;
  std::uint64_t pollBase_ = 0;  // counts when the handshake ended
  std::uint64_t statusBase_ = 0;
  std::vector<ListLine> listLines_;
};

}  // namespace kolven::ctl
