/*
 * Lets programs of one user find and steer each other's windows through local sockets.
 * WindowPublisher listens on a socket file whose name holds hashes of the class name and caption,
 * and answers one line per connection: WHO, RECT, MOVE or CLOSE. FindWindow lists the matching
 * files, asks each who it is and returns a WindowRef, whose socketPath the other client calls use
 * for a fresh connection. Both sides take the folder from WindowsDirectory and meet only when it
 * yields the same path for both. A title change republishes under a new file, after which an older
 * WindowRef no longer reaches the window.
 */
#include "window_directory.h"

#include "local_socket.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <string>

#include <unistd.h>

namespace kolven {
namespace {

constexpr qint64 kMaxRequestBytes = 128;
constexpr int kMaxConnections = 16;
constexpr int kSilentConnectionMs = 1000;
constexpr int kMaxCoordinate = 1000000;

// The first 16 hex digits (64 bits) give a name part of fixed length, free of slashes and wildcard
// characters. Two texts could share them, so FindWindow compares the real names as well.
QString NameHash(const QString& text) {
  return QString::fromLatin1(
      QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

QString EntryPrefix(const QString& className) { return NameHash(className) + '-'; }

QString EntryPrefix(const QString& className, const QString& caption) {
  return EntryPrefix(className) + NameHash(caption) + '-';
}

// Answers are split at spaces and a caption may hold some; hex keeps it one word ("A b" becomes
// 412062). An empty text leaves an empty word, which split keeps, so the word count holds.
QByteArray Hex(const QString& text) { return text.toUtf8().toHex(); }

bool ParseInt(const QByteArray& word, int& value) {
  bool ok = false;
  value = word.toInt(&ok);
  return ok && value >= -kMaxCoordinate && value <= kMaxCoordinate;
}

// One request/answer exchange with the window at `path`. nullopt when it does
// not answer in time; `stale` is set when nobody listens on the socket.
std::optional<QByteArray> Exchange(const QString& path, const QByteArray& request,
                                   bool* stale = nullptr) {
  // One deadline spans connect, send and read, so the whole exchange shares kWindowCallTimeoutMs
  // instead of each step getting it anew.
  const auto deadline = local::Clock::now() + std::chrono::milliseconds(kWindowCallTimeoutMs);
  const int fd = local::Connect(QFile::encodeName(path).toStdString(), deadline);
  if (fd < 0) {
    // errno is read before another call can overwrite it. Other connect failures do not show that
    // the window is gone, so they leave its file alone.
    if (stale != nullptr) *stale = errno == ECONNREFUSED;
    return std::nullopt;
  }
  std::optional<std::string> answer;
  if (local::PeerIsSameUser(fd) &&
      local::SendAll(fd, std::string_view(request.constData(), static_cast<std::size_t>(request.size())),
                     deadline)) {
    answer = local::ReadLine(fd, 512, deadline);
  }
  ::close(fd);
  if (!answer) return std::nullopt;
  return QByteArray::fromStdString(*answer);
}

// Asks the window at `path` who it is.
std::optional<WindowRef> Probe(const QString& path, bool& stale) {
  const std::optional<QByteArray> answer = Exchange(path, "WHO\n", &stale);
  if (!answer) return std::nullopt;
  const QList<QByteArray> words = answer->split(' ');
  if (words.size() != 4 || words[0] != "WIN") return std::nullopt;
  WindowRef ref;
  ref.socketPath = path;
  ref.className = QString::fromUtf8(QByteArray::fromHex(words[1]));
  ref.caption = QString::fromUtf8(QByteArray::fromHex(words[2]));
  ref.pid = words[3].toLongLong();
  return ref;
}

}  // namespace

QString WindowsDirectory() {
  const QString overridden = qEnvironmentVariable("KOLVEN_WINDOWS_DIR");
  if (!overridden.isEmpty()) return QDir::cleanPath(QDir(overridden).absolutePath());
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) return runtime + "/kolven-windows";
  return QStringLiteral("/tmp/kolven-windows-%1").arg(::geteuid());
}

// --- publisher ---------------------------------------------------------------

WindowPublisher::WindowPublisher(QWidget* window, const QString& className)
    : QObject(window), window_(window), className_(className) {
  // The caption's hash is in the file name, so a new title needs a new file. A window that is not
  // published stays so.
  connect(window_, &QWidget::windowTitleChanged, this, [this] {
    if (IsPublished()) Publish();
  });
}

WindowPublisher::~WindowPublisher() { Withdraw(); }

bool WindowPublisher::IsPublished() const { return server_ != nullptr; }

bool WindowPublisher::Publish() {
  // Withdrawn first, so a failure further down leaves the window unpublished rather than listed
  // under its former caption.
  Withdraw();
  error_.clear();
  const QString folder = WindowsDirectory();
  std::string folderError;
  if (!local::EnsurePrivateFolder(QFile::encodeName(folder).toStdString(), folderError)) {
    error_ = QString::fromStdString(folderError);
    return false;
  }
  // The count makes each name new within the process: process 812 ends its first file name in
  // -812-1.win and the next in -812-2.win.
  static int sequence = 0;
  const QString path = QStringLiteral("%1/%2%3-%4.win")
                           .arg(folder, EntryPrefix(className_, window_->windowTitle()))
                           .arg(QCoreApplication::applicationPid())
                           .arg(++sequence);
  if (static_cast<std::size_t>(QFile::encodeName(path).size()) > local::MaxSocketPath()) {
    error_ = path + ": path too long for a local socket";
    return false;
  }
  // A file with our process id can only be left over by a dead process.
  QFile::remove(path);
  auto* server = new QLocalServer(this);
  server->setMaxPendingConnections(kMaxConnections);
  if (!server->listen(path)) {
    error_ = server->errorString();
    delete server;
    return false;
  }
  connect(server, &QLocalServer::newConnection, this, &WindowPublisher::OnNewConnection);
  server_ = server;
  socketPath_ = path;
  return true;
}

// Deleting the server also deletes its client sockets, which are its children, so exchanges under
// way end here. Does nothing without a server, so Publish and the destructor can call it in either
// state.
void WindowPublisher::Withdraw() {
  if (server_ == nullptr) return;
  server_->close();  // removes the socket file
  delete server_;
  server_ = nullptr;
  socketPath_.clear();
}

void WindowPublisher::OnNewConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // Sockets from nextPendingConnection are children of the server, so the count includes this
    // one: with 16 open it is served, with 17 aborted.
    const int open = static_cast<int>(server_->findChildren<QLocalSocket*>().size());
    if (open > kMaxConnections || !local::PeerIsSameUser(static_cast<int>(socket->socketDescriptor()))) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // A peer that says nothing is dropped after a while.
    QTimer::singleShot(kSilentConnectionMs, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
  }
}

void WindowPublisher::OnReadyRead(QLocalSocket* socket) {
  // Part of a line stays in the socket until the next readyRead; past 128 bytes without a line end
  // the peer is cut off.
  if (!socket->canReadLine()) {
    if (socket->bytesAvailable() > kMaxRequestBytes) socket->abort();
    return;
  }
  const QByteArray request = socket->readLine(kMaxRequestBytes + 1).trimmed();
  const QByteArray answer = Answer(request);
  if (answer.isEmpty()) {
    socket->abort();  // malformed: no answer
    return;
  }
  socket->write(answer);
  socket->disconnectFromServer();  // after the answer is written
}

QByteArray WindowPublisher::Answer(const QByteArray& request) {
  const QList<QByteArray> words = request.split(' ');
  const QByteArray& verb = words.front();
  if (verb == "WHO" && words.size() == 1) {
    return "WIN " + Hex(className_) + ' ' + Hex(window_->windowTitle()) + ' ' +
           QByteArray::number(QCoreApplication::applicationPid()) + '\n';
  }
  if (verb == "RECT" && words.size() == 1) {
    const QRect r = window_->frameGeometry();
    return "RECT " + QByteArray::number(r.x()) + ' ' + QByteArray::number(r.y()) + ' ' +
           QByteArray::number(r.width()) + ' ' + QByteArray::number(r.height()) + '\n';
  }
  if (verb == "MOVE" && words.size() == 6) {
    int v[5] = {};
    for (int i = 0; i < 5; ++i) {
      // All five numbers are checked before the window is touched, so a malformed request changes
      // nothing.
      if (!ParseInt(words[i + 1], v[i])) return {};
    }
    if (v[2] < 0 || v[3] < 0 || (v[4] != 0 && v[4] != 1)) return {};
    // The size in a MOVE is the frame's, but resize takes the area inside it. With a 410x330 frame
    // around 400x300 the difference is 10x30, so a request for 500x400 resizes to 490x370.
    const QSize extra = window_->frameGeometry().size() - window_->geometry().size();
    window_->move(v[0], v[1]);
    window_->resize(std::max(0, v[2] - extra.width()), std::max(0, v[3] - extra.height()));
    if (v[4] != 0) window_->repaint();
    return "OK\n";
  }
  if (verb == "CLOSE" && words.size() == 1) {
    // Posted: the window closes from its own event loop after this answer.
    QMetaObject::invokeMethod(window_, &QWidget::close, Qt::QueuedConnection);
    // Tells only that the close is queued; the window may still refuse it in its closeEvent.
    return "OK\n";
  }
  return {};
}

// --- client --------------------------------------------------------------------

std::optional<WindowRef> FindWindow(const QString& className, const QString& caption) {
  const QDir folder(WindowsDirectory());
  const QString prefix = caption.isEmpty() ? EntryPrefix(className) : EntryPrefix(className, caption);
  // Qt lists sockets under QDir::System; with QDir::Files alone they would be missed.
  QStringList names = folder.entryList({prefix + "*.win"}, QDir::System | QDir::Files | QDir::Hidden,
                                       QDir::Name);
  for (const QString& name : names) {
    const QString path = folder.filePath(name);
    bool stale = false;
    const std::optional<WindowRef> ref = Probe(path, stale);
    // Leftover files are cleared along the way; a window that merely fails to answer in time is
    // skipped and keeps its file.
    if (stale) QFile::remove(path);
    if (!ref || ref->className != className) continue;
    if (!caption.isEmpty() && ref->caption != caption) continue;
    return ref;
  }
  return std::nullopt;
}

std::optional<QRect> GetWindowRect(const WindowRef& window) {
  const std::optional<QByteArray> answer = Exchange(window.socketPath, "RECT\n");
  if (!answer) return std::nullopt;
  const QList<QByteArray> words = answer->split(' ');
  if (words.size() != 5 || words[0] != "RECT") return std::nullopt;
  int v[4] = {};
  for (int i = 0; i < 4; ++i) {
    if (!ParseInt(words[i + 1], v[i])) return std::nullopt;
  }
  return QRect(v[0], v[1], v[2], v[3]);
}

// The rectangle is the frame's, as GetWindowRect returns it. False does not prove that the window
// stayed put: it may have moved and answered too late.
bool MoveWindow(const WindowRef& window, const QRect& rect, bool repaint) {
  const QByteArray request = "MOVE " + QByteArray::number(rect.x()) + ' ' + QByteArray::number(rect.y()) +
                             ' ' + QByteArray::number(rect.width()) + ' ' +
                             QByteArray::number(rect.height()) + ' ' + (repaint ? "1" : "0") + '\n';
  const std::optional<QByteArray> answer = Exchange(window.socketPath, request);
  return answer && *answer == "OK";
}

bool PostCloseMessage(const WindowRef& window) {
  const std::optional<QByteArray> answer = Exchange(window.socketPath, "CLOSE\n");
  return answer && *answer == "OK";
}

}  // namespace kolven
