#include "window_directory.h"

#include "deadline_io.h"
#include "local_socket.h"
#include "unique_fd.h"
#include "window_placement.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <set>
#include <vector>

#include <string>

namespace kolven {
namespace {

constexpr qint64 kMaxRequestBytes = 128;
constexpr std::size_t kMaxAnswerBytes = 512;
constexpr int kMaxConnections = 16;
constexpr int kSilentConnectionMs = 1000;
constexpr int kMaxCoordinate = 1000000;

QString NameHash(const QString& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

QString EntryPrefix(const QString& className) { return NameHash(className) + '-'; }

QString EntryPrefix(const QString& className, const QString& caption) {
  return EntryPrefix(className) + NameHash(caption) + '-';
}

QByteArray Hex(const QString& text) { return text.toUtf8().toHex(); }

bool ParseInt(const QByteArray& word, int& value) {
  bool ok = false;
  value = word.toInt(&ok);
  return ok && value >= -kMaxCoordinate && value <= kMaxCoordinate;
}

// One request/answer exchange with the window at `path`. nullopt when it does
// not answer in time; `stale` is set when nobody listens on the socket.
std::optional<QByteArray> Exchange(const QString& path, const QByteArray& request, bool* stale = nullptr) {
  const auto deadline = local::Clock::now() + std::chrono::milliseconds(kWindowCallTimeoutMs);
  const UniqueFd fd(local::Connect(QFile::encodeName(path).toStdString(), deadline));
  if (!fd) {
    if (stale != nullptr) *stale = errno == ECONNREFUSED;
    return std::nullopt;
  }
  std::optional<std::string> answer;
  if (local::PeerIsSameUser(fd.get()) &&
      deadline_io::SendAll(fd.get(), std::string_view(request.constData(), static_cast<std::size_t>(request.size())),
                           deadline)) {
    answer = local::ReadLine(fd.get(), kMaxAnswerBytes, deadline);
  }
  if (!answer) return std::nullopt;
  return QByteArray::fromStdString(*answer);
}

// Who the window at a socket is: "WIN <class> <caption> <pid>".
std::optional<WindowRef> ParseWho(const QString& path, const QByteArray& answer) {
  const QList<QByteArray> words = answer.split(' ');
  if (words.size() != 4 || words[0] != "WIN") return std::nullopt;
  WindowRef ref;
  ref.socketPath = path;
  ref.className = QString::fromUtf8(QByteArray::fromHex(words[1]));
  ref.caption = QString::fromUtf8(QByteArray::fromHex(words[2]));
  ref.pid = words[3].toLongLong();
  return ref;
}

// Windows asked to close: they may still be listed until their event loop
// gets to the request, but a find no longer returns them.
std::set<QString>& Closing() {
  static std::set<QString> paths;
  return paths;
}

}  // namespace

QString WindowsDirectory() {
  const QString overridden = qEnvironmentVariable("KOLVEN_WINDOWS_DIR");
  if (!overridden.isEmpty()) return QDir::cleanPath(QDir(overridden).absolutePath());
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) return runtime + "/kolven-windows";
  // No runtime folder (su, sudo, ssh, containers): the user's cache folder,
  // which nobody else can create first, unlike a name under /tmp.
  const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
  if (!cache.isEmpty() && QDir::isAbsolutePath(cache)) return cache + "/kolven-windows";
  const QString home = QDir::homePath();
  if (!home.isEmpty() && home != QDir::rootPath()) return home + "/.cache/kolven-windows";
  return QString::fromStdString(local::UserTempFolder("kolven-windows"));
}

// --- publisher ---------------------------------------------------------------

WindowPublisher::WindowPublisher(QWidget* window, const QString& className)
    : QObject(window), window_(window), className_(className) {
  connect(window_, &QWidget::windowTitleChanged, this, [this] {
    if (IsPublished()) Publish();
  });
}

WindowPublisher::~WindowPublisher() { Withdraw(); }

bool WindowPublisher::IsPublished() const { return server_ != nullptr; }

bool WindowPublisher::Publish() {
  Withdraw();
  error_.clear();
  const QString folder = WindowsDirectory();
  std::string folderError;
  QDir().mkpath(QFileInfo(folder).path());  // the cache folder may not exist yet
  if (!local::EnsurePrivateFolder(QFile::encodeName(folder).toStdString(), folderError)) {
    error_ = QString::fromStdString(folderError);
    return false;
  }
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
    const QRect r = OuterBounds(*window_);
    return "RECT " + QByteArray::number(r.x()) + ' ' + QByteArray::number(r.y()) + ' ' + QByteArray::number(r.width()) +
           ' ' + QByteArray::number(r.height()) + '\n';
  }
  if (verb == "MOVE" && words.size() == 6) {
    int v[5] = {};
    for (int i = 0; i < 5; ++i) {
      if (!ParseInt(words[i + 1], v[i])) return {};
    }
    if (v[2] < 0 || v[3] < 0 || (v[4] != 0 && v[4] != 1)) return {};
    const QSize extra = OuterBounds(*window_).size() - window_->geometry().size();
    window_->move(v[0], v[1]);
    window_->resize(std::max(0, v[2] - extra.width()), std::max(0, v[3] - extra.height()));
    if (v[4] != 0) window_->repaint();
    return "OK\n";
  }
  if (verb == "CLOSE" && words.size() == 1) {
    // Posted: the window closes from its own event loop after this answer.
    QMetaObject::invokeMethod(window_, &QWidget::close, Qt::QueuedConnection);
    return "OK\n";
  }
  return {};
}

// --- client --------------------------------------------------------------------

std::optional<WindowRef> FindWindow(const QString& className, const QString& caption) {
  // The same folder checks as the publisher's: a folder that is not ours
  // alone (a planted one, or a link to one) is not read at all.
  const QString folderPath = WindowsDirectory();
  std::string folderError;
  if (!local::IsPrivateFolder(QFile::encodeName(folderPath).toStdString(), folderError)) return std::nullopt;
  const QDir folder(folderPath);
  const QString prefix = caption.isEmpty() ? EntryPrefix(className) : EntryPrefix(className, caption);
  const QStringList names = folder.entryList({prefix + "*.win"}, QDir::System | QDir::Files | QDir::Hidden, QDir::Name);
  std::set<QString>& closing = Closing();
  std::erase_if(closing, [](const QString& path) { return !QFileInfo::exists(path); });
  std::vector<QString> candidates;
  std::vector<std::string> socketPaths;
  for (const QString& name : names) {
    const QString path = folder.filePath(name);
    // Only sockets of our own; a window asked to close is on its way out.
    std::string socketPath = QFile::encodeName(path).toStdString();
    if (local::IsOwnSocket(socketPath) && !closing.contains(path)) {
      candidates.push_back(path);
      socketPaths.push_back(std::move(socketPath));
    }
  }
  // All asked at once, so that windows that do not answer cost the time-out
  // once, not once each.
  const std::vector<local::Answer> answers = local::AskEach(
      socketPaths, "WHO\n", kMaxAnswerBytes, local::Clock::now() + std::chrono::milliseconds(kWindowCallTimeoutMs));
  for (std::size_t i = 0; i < answers.size(); ++i)
    if (answers[i].stale) QFile::remove(candidates[i]);  // nobody listens on it any more
  for (std::size_t i = 0; i < answers.size(); ++i) {
    std::optional<WindowRef> ref = ParseWho(candidates[i], QByteArray::fromStdString(answers[i].line));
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

bool MoveWindow(const WindowRef& window, const QRect& rect, bool repaint) {
  const QByteArray request = "MOVE " + QByteArray::number(rect.x()) + ' ' + QByteArray::number(rect.y()) + ' ' +
                             QByteArray::number(rect.width()) + ' ' + QByteArray::number(rect.height()) + ' ' +
                             (repaint ? "1" : "0") + '\n';
  const std::optional<QByteArray> answer = Exchange(window.socketPath, request);
  return answer && *answer == "OK";
}

bool PostCloseMessage(const WindowRef& window) {
  // Posted, not sent: the request waits in the socket until the window's
  // event loop gets to it (a window busy for seconds still closes then), and
  // the caller goes on at once.
  const auto deadline = local::Clock::now() + std::chrono::milliseconds(kWindowCallTimeoutMs);
  const std::string path = QFile::encodeName(window.socketPath).toStdString();
  if (!local::IsOwnSocket(path)) return false;
  const UniqueFd fd(local::Connect(path, deadline));
  if (!fd) return false;
  const bool posted = local::PeerIsSameUser(fd.get()) && deadline_io::SendAll(fd.get(), "CLOSE\n", deadline);
  if (posted) Closing().insert(window.socketPath);
  return posted;
}

}  // namespace kolven
