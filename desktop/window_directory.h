// The window directory: finding, measuring, moving and closing top-level
// windows of other processes of this user.
//
// A findable window publishes itself with a WindowPublisher: a local socket
// in a private per-user folder ($KOLVEN_WINDOWS_DIR when set, else
// $XDG_RUNTIME_DIR/kolven-windows, else kolven-windows in the user's cache
// folder; the folder must belong to this user and be closed to everybody
// else, mode 0700, for the publisher and the finder alike). The
// socket's file name holds hashes of the window class and caption plus the
// process id, so nothing a caption holds can name a path outside the folder,
// and a find is a listing of the folder plus a probe of the candidates.
//
// Requests are single text lines; the publisher answers on the GUI thread,
// ignores malformed or oversized requests, refuses peers of other users and
// drops connections that stay silent. Every client call is bounded by a short
// time-out, so a hung or dead window never blocks the caller for long. A
// socket left behind by a crashed process refuses connections; the client
// treats it as stale and removes it.
#pragma once

#include <QObject>
#include <QRect>
#include <QString>

#include <optional>

class QLocalServer;
class QLocalSocket;
class QWidget;

namespace kolven {

// The longest a client call waits for one window to answer, milliseconds.
inline constexpr int kWindowCallTimeoutMs = 800;

// The folder in use (not created).
QString WindowsDirectory();

// A window found in the directory. Holds no resource; it stays valid as long
// as the window stays published.
struct WindowRef {
  QString socketPath;
  QString className;
  QString caption;
  qint64 pid = 0;
};

// Publishes one top-level window under a class name and its caption
// (windowTitle; a caption change re-publishes). Requests are served on the GUI
// thread: the rectangle is the window's outer frame rectangle, a move sets
// that rectangle, a close request closes the window later from the event loop
// (as a posted close message would). Owned by the window (its QObject parent).
class WindowPublisher : public QObject {
  Q_OBJECT
 public:
  WindowPublisher(QWidget* window, const QString& className);
  ~WindowPublisher() override;  // withdraws the window (removes its socket)

  // Starts answering. False when the folder is unusable or the socket cannot
  // be created; ErrorString() says why. Publishing again replaces the entry.
  bool Publish();
  void Withdraw();
  bool IsPublished() const;
  QString SocketPath() const { return socketPath_; }
  const QString& ErrorString() const { return error_; }

 private:
  void OnNewConnection();
  void OnReadyRead(QLocalSocket* socket);
  QByteArray Answer(const QByteArray& request);

  QWidget* window_;
  QString className_;
  QLocalServer* server_ = nullptr;
  QString socketPath_;
  QString error_;
};

// The first published window of class `className` and caption `caption`
// (empty caption: any caption), or nullopt. Only sockets of this user in a
// private folder are asked; all candidates are asked at once, within one
// bound of kWindowCallTimeoutMs for the whole find; stale entries are removed
// on the way. A window that was asked to close is not found again.
std::optional<WindowRef> FindWindow(const QString& className, const QString& caption);

// The window's outer rectangle in screen pixels, or nullopt when it does not
// answer within kWindowCallTimeoutMs.
std::optional<QRect> GetWindowRect(const WindowRef& window);

// Sets the window's outer rectangle (screen pixels). `repaint`: the window
// repaints at once. True when the window confirmed the move.
bool MoveWindow(const WindowRef& window, const QRect& rect, bool repaint);

// Posts a close request to the window: it closes as by its close button when
// its event loop gets to the request, also when it is busy now; the caller
// does not wait for that. True when the request was handed to the window.
bool PostCloseMessage(const WindowRef& window);

}  // namespace kolven
