/*
 * Drives browser pages over one DevTools WebSocket without a thread of its own: the I/O moves only
 * while a caller waits in RunUntil. Call numbers its message and waits for the answer with that
 * number, while events that arrive meanwhile queue up for WaitEvent. BrowserPage adds its session
 * id to its calls, so that pages sharing the connection are told apart. Connect has to succeed
 * before a page is opened, and Open before the page is used.
 */
#include "support/dev_tools.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <map>

namespace kolven::test {
namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Events kept for WaitEvent; older ones go first when a page is chatty.
constexpr std::size_t kMaxEvents = 4096;

std::string Text(const QString& text) { return text.toStdString(); }

// A JavaScript string literal of `text`.
QString JsString(const QString& text) {
  // The text is serialized as a one-element array and the brackets are cut off: a"b becomes
  // ["a\"b"] and then "a\"b", with the quotes and escapes JSON gives it.
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(array.mid(1, array.size() - 2));
}

}  // namespace

// The WebSocket with one read always outstanding: answers and events queue
// up as they arrive, whoever waits runs the I/O until what it wants is there.
struct DevTools::Socket {
  // Declared before `ws`, which is built on it and has to be destroyed first.
  net::io_context ioc;
  beast::websocket::stream<beast::tcp_stream> ws{ioc};
  beast::flat_buffer buffer;
  // Answers by call id. One that comes after its Call gave up stays here unread; it cannot be
  // taken for another's, as each Call uses a new id.
  std::map<int, QJsonObject> answers;
  std::deque<QJsonObject> arrived;
  // Set when a read fails and not cleared again. No read follows, so later waits fail at once
  // unless what they want has already arrived.
  std::string failure;

  // The handler starts the next read itself, after it has dealt with the message, because a
  // WebSocket stream allows only one read at a time. It runs inside RunUntil, so nothing is
  // received between waits.
  void StartRead() {
    ws.async_read(buffer, [this](beast::error_code ec, std::size_t) {
      if (ec) {
        failure = "DevTools connection: " + ec.message();
        return;
      }
      const auto data = buffer.data();
      const QByteArray bytes(static_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
      // `bytes` is a copy, so the buffer can be emptied. Otherwise the next message would be
      // appended to this one and the two parsed together.
      buffer.consume(buffer.size());
      const QJsonObject message = QJsonDocument::fromJson(bytes).object();
      // An answer carries the id of its call; an event has none.
      if (message.contains(QLatin1String("id"))) {
        answers[message.value(QLatin1String("id")).toInt()] = message;
      } else {
        arrived.push_back(message);
        if (arrived.size() > kMaxEvents) arrived.pop_front();
      }
      StartRead();
    });
  }

  // Runs the I/O until `done` holds, the connection fails or `deadline`.
  template <class Done>
  bool RunUntil(Done done, Clock::time_point deadline) {
    // `done` is asked before the failure and the deadline, so something already queued is still
    // found when the connection is lost or the deadline has passed. Navigate relies on this to
    // empty the queue with a deadline of now.
    while (!done()) {
      if (!failure.empty()) return false;
      if (Clock::now() >= deadline) return false;
      // An io_context that ran out of work stays stopped until it is restarted, and would then
      // return at once. At most one handler runs before `done` is asked again.
      ioc.restart();
      ioc.run_one_until(deadline);
    }
    return true;
  }
};

DevTools::DevTools() : socket_(std::make_unique<Socket>()) {}

DevTools::~DevTools() {
  // Closes the TCP socket directly, without a WebSocket closing handshake, so destruction does not
  // wait for the browser.
  if (socket_->ws.is_open()) {
    beast::error_code ignored;
    beast::get_lowest_layer(socket_->ws).socket().close(ignored);
  }
}

bool DevTools::Connect(const std::string& endpoint, std::string* error) {
  // ws://HOST:PORT/PATH
  const std::string scheme = "ws://";
  const std::size_t slash = endpoint.find('/', scheme.size());
  const std::size_t colon = endpoint.rfind(':', slash);
  if (endpoint.rfind(scheme, 0) != 0 || slash == std::string::npos || colon == std::string::npos ||
      colon < scheme.size()) {
    *error = "not a DevTools endpoint: " + endpoint;
    return false;
  }
  const std::string host = endpoint.substr(scheme.size(), colon - scheme.size());
  const std::string port = endpoint.substr(colon + 1, slash - colon - 1);
  beast::error_code ec;
  // Takes numeric addresses only; a name such as localhost is refused, not looked up.
  const auto address = net::ip::make_address(host, ec);
  if (ec) {
    *error = "not a loopback address: " + host;
    return false;
  }
  auto& stream = beast::get_lowest_layer(socket_->ws);
  stream.expires_after(std::chrono::seconds(10));
  stream.connect(tcp::endpoint(address, static_cast<unsigned short>(std::stoi(port))), ec);
  if (ec) {
    *error = "DevTools connect: " + ec.message();
    return false;
  }
  // 64 MiB of base64 holds about 48 MiB of image, four characters carrying three bytes. A larger
  // message fails the read, and with it the connection.
  socket_->ws.read_message_max(64u << 20);  // screenshots come base64 in one message
  bool done = false;
  socket_->ws.async_handshake(host + ":" + port, endpoint.substr(slash), [&](beast::error_code e) {
    done = true;
    ec = e;
  });
  const bool finished = socket_->RunUntil([&] { return done; }, Clock::now() + std::chrono::seconds(10));
  if (!finished || ec) {
    *error = "DevTools handshake: " + (ec ? ec.message() : std::string("timed out"));
    return false;
  }
  stream.expires_never();  // the waits below bound themselves
  // Reading begins only after the handshake, which does its own reading on the same stream.
  socket_->StartRead();
  return true;
}

// One deadline covers both sending and waiting: with a timeout of 5 s and a write that takes 1 s,
// 4 s are left for the answer. An empty `session` addresses the browser itself, not a page.
CdpReply DevTools::Call(const QString& method, const QJsonObject& params, const QString& session,
                        std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  const int id = nextId_++;
  QJsonObject message{{QStringLiteral("id"), id}, {QStringLiteral("method"), method}};
  if (!params.isEmpty()) message.insert(QStringLiteral("params"), params);
  if (!session.isEmpty()) message.insert(QStringLiteral("sessionId"), session);
  const QByteArray text = QJsonDocument(message).toJson(QJsonDocument::Compact);

  bool written = false;
  beast::error_code ec;
  socket_->ws.text(true);
  socket_->ws.async_write(net::buffer(text.constData(), static_cast<std::size_t>(text.size())),
                          [&](beast::error_code e, std::size_t) {
                            written = true;
                            ec = e;
                          });
  if (!socket_->RunUntil([&] { return written; }, deadline) || ec)
    return {{}, Text(method) + ": not sent: " + (ec ? ec.message() : socket_->failure)};
  if (!socket_->RunUntil([&] { return socket_->answers.count(id) != 0; }, deadline))
    return {{}, Text(method) + ": " + (socket_->failure.empty() ? "no answer in time" : socket_->failure)};
  const QJsonObject answer = socket_->answers[id];
  // Taken out once read, so the map does not grow with every call.
  socket_->answers.erase(id);
  // DevTools answers a refused method with `error` in place of `result`; its message is passed on
  // behind the method's name.
  if (answer.contains(QLatin1String("error")))
    return {{},
            Text(method) + ": " + Text(answer.value(QLatin1String("error")).toObject().value("message").toString())};
  return {answer.value(QLatin1String("result")).toObject(), {}};
}

// Hands out the oldest matching event and removes it, so one event satisfies one wait; the others
// keep their order for later waits. An empty `session` matches events that carry no session id.
// Nothing is returned both at the deadline and on a lost connection.
std::optional<QJsonObject> DevTools::WaitEvent(const QString& method, const QString& session,
                                               Clock::time_point deadline) {
  std::optional<QJsonObject> found;
  // This predicate changes the queue: it is true once, when it has taken the event. It returns
  // right after the erase, which makes the iterator invalid.
  const auto take = [&] {
    auto& arrived = socket_->arrived;
    for (auto it = arrived.begin(); it != arrived.end(); ++it) {
      if (it->value(QLatin1String("method")).toString() == method &&
          it->value(QLatin1String("sessionId")).toString() == session) {
        found = it->value(QLatin1String("params")).toObject();
        arrived.erase(it);
        return true;
      }
    }
    return false;
  };
  socket_->RunUntil(take, deadline);
  return found;
}

// ------------------------------------------------------------------ a page

BrowserPage::~BrowserPage() {
  // Closes the page before the context it lives in. An id is empty when Open did not get that far,
  // and failures here are ignored.
  if (!target_.isEmpty()) tools_.Call(QStringLiteral("Target.closeTarget"), {{QStringLiteral("targetId"), target_}});
  if (!context_.isEmpty())
    tools_.Call(QStringLiteral("Target.disposeBrowserContext"), {{QStringLiteral("browserContextId"), context_}});
}

// Each step needs the id the one before it returned. The ids are stored as they come, so that the
// destructor can clean up after an Open that failed halfway.
bool BrowserPage::Open(std::string* error) {
  CdpReply reply = tools_.Call(QStringLiteral("Target.createBrowserContext"));
  if (!reply.ok()) return *error = reply.error, false;
  context_ = reply.result.value(QLatin1String("browserContextId")).toString();
  reply = tools_.Call(QStringLiteral("Target.createTarget"), {{QStringLiteral("url"), QStringLiteral("about:blank")},
                                                              {QStringLiteral("browserContextId"), context_}});
  if (!reply.ok()) return *error = reply.error, false;
  target_ = reply.result.value(QLatin1String("targetId")).toString();
  // With `flatten` the page's messages travel on this same WebSocket, marked with a sessionId,
  // which is what Call sends and WaitEvent compares.
  reply = tools_.Call(QStringLiteral("Target.attachToTarget"),
                      {{QStringLiteral("targetId"), target_}, {QStringLiteral("flatten"), true}});
  if (!reply.ok()) return *error = reply.error, false;
  session_ = reply.result.value(QLatin1String("sessionId")).toString();
  // A new page starts a renderer process: slow on a busy machine.
  for (const char* domain : {"Page.enable", "Network.enable"}) {
    reply = Call(QString::fromLatin1(domain), {}, std::chrono::seconds(30));
    if (!reply.ok()) return *error = reply.error, false;
  }
  return true;
}

CdpReply BrowserPage::Call(const QString& method, const QJsonObject& params, std::chrono::milliseconds timeout) {
  return tools_.Call(method, params, session_, timeout);
}

bool BrowserPage::Navigate(const std::string& url, std::string* error) {
  // Set before the call, so the load event gets what the call leaves: after 4 s spent on
  // Page.navigate, 26 s remain.
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  // A load event left from an earlier page is not this one's.
  while (tools_.WaitEvent(QStringLiteral("Page.loadEventFired"), session_, Clock::now())) {}
  const CdpReply reply = Call(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), QString::fromStdString(url)}},
                              std::chrono::seconds(30));
  if (!reply.ok()) return *error = reply.error, false;
  // A page that cannot be reached is not a protocol error: the call succeeds and the reason stands
  // in `errorText`.
  const QString failed = reply.result.value(QLatin1String("errorText")).toString();
  if (!failed.isEmpty()) return *error = "navigate " + url + ": " + Text(failed), false;
  // The event may have come in while the call was still waiting for its answer; it was queued then
  // and is found here.
  if (!tools_.WaitEvent(QStringLiteral("Page.loadEventFired"), session_, deadline))
    return *error = "navigate " + url + ": no load event in time", false;
  return true;
}

// The result comes back as JSON, and a promise is waited for, which WaitFor builds on. A failure
// returns a null value, which a script may also return, so callers have to look at `error` to tell
// them apart. `error` is not cleared on success.
QJsonValue BrowserPage::Evaluate(const QString& expression, std::string* error, std::chrono::milliseconds timeout) {
  const CdpReply reply = Call(QStringLiteral("Runtime.evaluate"),
                              {{QStringLiteral("expression"), expression},
                               {QStringLiteral("returnByValue"), true},
                               {QStringLiteral("awaitPromise"), true}},
                              timeout);
  if (!reply.ok()) {
    *error = reply.error;
    return {};
  }
  // A script that throws, or whose promise is rejected, still gets a successful reply. The
  // exception's description is preferred; a thrown value without one leaves only the general text.
  if (reply.result.contains(QLatin1String("exceptionDetails"))) {
    const QJsonObject details = reply.result.value(QLatin1String("exceptionDetails")).toObject();
    const QString description = details.value(QLatin1String("exception")).toObject().value("description").toString();
    *error = "script: " + Text(description.isEmpty() ? details.value(QLatin1String("text")).toString() : description);
    return {};
  }
  return reply.result.value(QLatin1String("result")).toObject().value(QLatin1String("value"));
}

// `condition` is a JavaScript expression, tested once at the start and then after document
// mutations; if it throws, it counts as not yet true. A change that touches no node or attribute,
// such as a script variable or the text typed into a field, does not trigger a test by itself.
// `error` must be empty on entry, as text left in it would read as a failure.
bool BrowserPage::WaitFor(const QString& condition, std::string* error, std::chrono::milliseconds timeout) {
  // Checked on every change of the document, in the page itself: nothing
  // is sampled from outside, and the page's own time bounds the wait.
  const QString script = QStringLiteral(
                             "new Promise((resolve) => {"
                             "  let finished = false, observer = null, timer = 0;"
                             "  const finish = (value) => {"
                             "    if (finished) return; finished = true;"
                             "    if (observer) observer.disconnect(); clearTimeout(timer); resolve(value); };"
                             "  const check = () => { let held = false; try { held = !!(%1); } catch (e) {}"
                             "    if (held) finish(true); };"
                             "  observer = new MutationObserver(check);"
                             "  observer.observe(document, {subtree: true, childList: true, characterData: true,"
                             "                             attributes: true});"
                             "  timer = setTimeout(() => finish(false), %2);"
                             "  check(); })")
                             .arg(condition)
                             .arg(timeout.count());
  // The extra 5 s let the page's own timer answer first: for 2000 ms the page gives up at 2 s and
  // the call only at 7 s, so a condition that never held is reported as such and not as a lost
  // answer.
  const QJsonValue held = Evaluate(script, error, timeout + std::chrono::seconds(5));
  if (!error->empty()) return false;
  if (!held.toBool()) *error = "not within " + std::to_string(timeout.count()) + " ms: " + Text(condition);
  return held.toBool();
}

// Takes the first match and scrolls it into view, because the coordinates are relative to the
// viewport and input events need a point inside it. A box at (100, 40) of 50 by 20 gives (125,
// 50). No match and a box without area both give null, which is reported as an error. Needs an
// empty `error` on entry, like WaitFor.
bool BrowserPage::CentreOf(const QString& selector, double* x, double* y, std::string* error) {
  const QJsonValue centre = Evaluate(QStringLiteral("(() => { const e = document.querySelector(%1);"
                                                    "  if (!e) return null; e.scrollIntoView({block: 'center'});"
                                                    "  const r = e.getBoundingClientRect();"
                                                    "  return r.width > 0 && r.height > 0 ?"
                                                    "    [r.x + r.width / 2, r.y + r.height / 2] : null; })()")
                                         .arg(JsString(selector)),
                                     error);
  if (!error->empty()) return false;
  if (!centre.isArray()) return *error = "no element with a box: " + Text(selector), false;
  *x = centre.toArray().at(0).toDouble();
  *y = centre.toArray().at(1).toDouble();
  return true;
}

// Sends real input to a point instead of calling the element's click(), so the page reacts as to a
// user: if something else covers the element's centre, that gets the click.
bool BrowserPage::Click(const QString& selector, std::string* error) {
  double x = 0;
  double y = 0;
  if (!CentreOf(selector, &x, &y, error)) return false;
  // The move comes first, so that hover effects are in place before the press. Each event waits
  // for its reply, which keeps them in order.
  for (const char* type : {"mouseMoved", "mousePressed", "mouseReleased"}) {
    const CdpReply reply = Call(QStringLiteral("Input.dispatchMouseEvent"), {{QStringLiteral("type"), type},
                                                                             {QStringLiteral("x"), x},
                                                                             {QStringLiteral("y"), y},
                                                                             {QStringLiteral("button"), "left"},
                                                                             {QStringLiteral("clickCount"), 1}});
    if (!reply.ok()) return *error = reply.error, false;
  }
  return true;
}

// Like Click, but with one finger, and so through the page's touch handling.
bool BrowserPage::Tap(const QString& selector, std::string* error) {
  double x = 0;
  double y = 0;
  if (!CentreOf(selector, &x, &y, error)) return false;
  const QJsonArray finger{QJsonObject{{QStringLiteral("x"), x}, {QStringLiteral("y"), y}}};
  CdpReply reply = Call(QStringLiteral("Input.dispatchTouchEvent"),
                        {{QStringLiteral("type"), "touchStart"}, {QStringLiteral("touchPoints"), finger}});
  // The end of the touch lists no points, since no finger is left on the screen.
  if (reply.ok())
    reply = Call(QStringLiteral("Input.dispatchTouchEvent"),
                 {{QStringLiteral("type"), "touchEnd"}, {QStringLiteral("touchPoints"), QJsonArray{}}});
  if (!reply.ok()) return *error = reply.error, false;
  return true;
}

// The key goes to whatever has the focus. `key` is also sent as the code, so this suits keys where
// both names agree, such as Enter (13) or Tab (9), and not letters, where they are "a" and "KeyA".
// No text is sent along, so no character is typed.
bool BrowserPage::PressKey(const QString& key, int keyCode, std::string* error) {
  for (const char* type : {"rawKeyDown", "keyUp"}) {
    const CdpReply reply =
        Call(QStringLiteral("Input.dispatchKeyEvent"), {{QStringLiteral("type"), type},
                                                        {QStringLiteral("key"), key},
                                                        {QStringLiteral("code"), key},
                                                        {QStringLiteral("windowsVirtualKeyCode"), keyCode}});
    if (!reply.ok()) return *error = reply.error, false;
  }
  return true;
}

std::vector<QJsonObject> BrowserPage::AccessibleNodes(const QString& role, const QString& name, std::string* error) {
  // Asked for without `returnByValue`, the document comes back as a handle, whose objectId names
  // the root for the query below.
  CdpReply reply = Call(QStringLiteral("Runtime.evaluate"), {{QStringLiteral("expression"), "document"}});
  if (!reply.ok()) return *error = reply.error, std::vector<QJsonObject>{};
  const QString document = reply.result.value(QLatin1String("result")).toObject().value("objectId").toString();
  reply = Call(QStringLiteral("Accessibility.queryAXTree"), {{QStringLiteral("objectId"), document},
                                                             {QStringLiteral("role"), role},
                                                             {QStringLiteral("accessibleName"), name}});
  if (!reply.ok()) return *error = reply.error, std::vector<QJsonObject>{};
  // Nodes the browser marks as ignored are left out, as assistive technology does not meet them.
  // An empty list means no match only if `error` was not set.
  std::vector<QJsonObject> nodes;
  for (const QJsonValue node : reply.result.value(QLatin1String("nodes")).toArray())
    if (!node.toObject().value(QLatin1String("ignored")).toBool()) nodes.push_back(node.toObject());
  return nodes;
}

// `mobile` switches touch emulation too, so a later call with false turns it off again. The scale
// factor of 1 keeps one CSS pixel to one device pixel.
bool BrowserPage::SetViewport(int width, int height, bool mobile, std::string* error) {
  CdpReply reply = Call(QStringLiteral("Emulation.setDeviceMetricsOverride"), {{QStringLiteral("width"), width},
                                                                               {QStringLiteral("height"), height},
                                                                               {QStringLiteral("deviceScaleFactor"), 1},
                                                                               {QStringLiteral("mobile"), mobile}});
  if (reply.ok())
    reply = Call(QStringLiteral("Emulation.setTouchEmulationEnabled"), {{QStringLiteral("enabled"), mobile}});
  if (!reply.ok()) return *error = reply.error, false;
  return true;
}

// The -1 values switch throttling off and the latency adds nothing, so only `offline` makes a
// difference and a call with false restores the plain connection.
bool BrowserPage::SetOffline(bool offline, std::string* error) {
  const CdpReply reply =
      Call(QStringLiteral("Network.emulateNetworkConditions"), {{QStringLiteral("offline"), offline},
                                                                {QStringLiteral("latency"), 0},
                                                                {QStringLiteral("downloadThroughput"), -1},
                                                                {QStringLiteral("uploadThroughput"), -1}});
  if (!reply.ok()) return *error = reply.error, false;
  return true;
}

bool BrowserPage::SetLanguage(const QString& acceptLanguage, std::string* error) {
  // The override demands a user agent along with the language, so the browser's own is read first
  // and handed back unchanged.
  CdpReply reply = tools_.Call(QStringLiteral("Browser.getVersion"));
  if (!reply.ok()) return *error = reply.error, false;
  reply = Call(QStringLiteral("Emulation.setUserAgentOverride"),
               {{QStringLiteral("userAgent"), reply.result.value(QLatin1String("userAgent")).toString()},
                {QStringLiteral("acceptLanguage"), acceptLanguage}});
  if (!reply.ok()) return *error = reply.error, false;
  return true;
}

// The image arrives as base64 text and is decoded before writing. An existing file at `path` is
// overwritten, but only after the capture has succeeded.
bool BrowserPage::Screenshot(const std::string& path, std::string* error) {
  const CdpReply reply =
      Call(QStringLiteral("Page.captureScreenshot"), {{QStringLiteral("format"), "png"}}, std::chrono::seconds(20));
  if (!reply.ok()) return *error = reply.error, false;
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(QByteArray::fromBase64(reply.result.value(QLatin1String("data")).toString().toLatin1())) < 0)
    return *error = "cannot write " + path, false;
  return true;
}

}  // namespace kolven::test
