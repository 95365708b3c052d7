// A client of the Chrome DevTools protocol over the browser's WebSocket,
// for tests: one connection to the browser, pages attached as flat sessions.
// Every call and wait has a bound; a failure is a message, never a hang.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace kolven::test {

using Clock = std::chrono::steady_clock;

// The answer of a call: its result, or the protocol's or transport's error.
struct CdpReply {
  QJsonObject result;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

class DevTools {
 public:
  DevTools();
  ~DevTools();
  DevTools(const DevTools&) = delete;
  DevTools& operator=(const DevTools&) = delete;

  // Connects to `endpoint` ("ws://127.0.0.1:PORT/devtools/browser/ID").
  bool Connect(const std::string& endpoint, std::string* error);

  // Sends `method` (to the page session `session`, or to the browser when
  // empty) and reads until its answer; events read meanwhile are kept.
  CdpReply Call(const QString& method, const QJsonObject& params = {}, const QString& session = {},
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // The next event `method` of `session`, kept or read, until `deadline`.
  std::optional<QJsonObject> WaitEvent(const QString& method, const QString& session, Clock::time_point deadline);

 private:
  std::optional<QJsonObject> ReadMessage(Clock::time_point deadline, std::string* error);

  struct Socket;
  std::unique_ptr<Socket> socket_;
  std::deque<QJsonObject> events_;
  int nextId_ = 1;
};

// One page (tab) in a browser context of its own: cookies and storage apart
// from every other page.
class BrowserPage {
 public:
  explicit BrowserPage(DevTools& tools) : tools_(tools) {}
  ~BrowserPage();
  BrowserPage(const BrowserPage&) = delete;
  BrowserPage& operator=(const BrowserPage&) = delete;

  bool Open(std::string* error);
  // Navigates and waits for the load event.
  bool Navigate(const std::string& url, std::string* error);

  // Runs `expression` (promises awaited) and returns its value; the error
  // text (an exception included) in `error` when it fails.
  QJsonValue Evaluate(const QString& expression, std::string* error,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Waits until the page's `condition` (a JavaScript expression) holds: it
  // is checked after every change of the document and at each 50 ms tick of
  // the page, never longer than `timeout`. True when it held.
  bool WaitFor(const QString& condition, std::string* error,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // A real mouse click (press and release) at the centre of the element
  // `selector` names; false when there is no such element or it has no box.
  bool Click(const QString& selector, std::string* error);
  // A real tap of one finger at the centre of the element.
  bool Tap(const QString& selector, std::string* error);
  // A real press and release of the keyboard key `key` ("F9", "Enter"),
  // whose Windows key code is `keyCode`, at the focused element.
  bool PressKey(const QString& key, int keyCode, std::string* error);

  // The accessible nodes of `role` named `name`, as the browser computes
  // them for screen readers (their "properties", e.g. disabled, included).
  std::vector<QJsonObject> AccessibleNodes(const QString& role, const QString& name, std::string* error);

  bool SetViewport(int width, int height, bool mobile, std::string* error);
  bool SetOffline(bool offline, std::string* error);
  bool SetLanguage(const QString& acceptLanguage, std::string* error);
  // Writes a PNG of the viewport to `path`.
  bool Screenshot(const std::string& path, std::string* error);

  CdpReply Call(const QString& method, const QJsonObject& params = {},
                std::chrono::milliseconds timeout = std::chrono::seconds(10));
  const QString& session() const { return session_; }

 private:
  bool CentreOf(const QString& selector, double* x, double* y, std::string* error);

  DevTools& tools_;
  QString context_;
  QString target_;
  QString session_;
};

}  // namespace kolven::test
