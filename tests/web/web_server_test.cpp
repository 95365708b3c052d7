// The real server in this process on loopback, with a password check the
// test holds: the check runs beside the server's thread, never on it, and
// the logins waiting for one are bounded; still pages and their pings.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "auth.h"
#include "password_checker.h"
#include "private_file.h"
#include "server.h"
#include "site.h"
#include "web_child.h"
#include "web_client.h"

namespace kolven::web {
namespace {

using namespace std::chrono_literals;
using test::Http;
using test::HttpReply;
using test::PageHeaders;

constexpr char kPassword[] = "stage left 42";
constexpr auto kBound = 30s;  // a bound on each wait, never a pause

// A password check that waits for the test's word, and counts the checks
// begun and the checks offered to the queue (taken or not).
class HeldChecks {
 public:
  bool Check(std::string_view stored, std::string_view password) {
    std::unique_lock lock(mutex_);
    ++begun_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    lock.unlock();
    return PasswordMatches(stored, password);
  }
  void Offered() {
    const std::lock_guard lock(mutex_);
    ++offered_;
    changed_.notify_all();
  }
  bool WaitBegun(int count) {
    return WaitFor([&] { return begun_ >= count; });
  }
  bool WaitOffered(int count) {
    return WaitFor([&] { return offered_ >= count; });
  }
  void Release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  template <class Done>
  bool WaitFor(Done done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kBound, done);
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  int begun_ = 0;
  int offered_ = 0;
  bool released_ = false;
};

// No units: the pages' requests here are answered by the server itself.
class NoUnits : public UnitDesk {
 public:
  std::vector<UnitView> Views() override { return {}; }
  void Submit(const ClientRequest&, std::function<void(const std::string&)> done) override { done("no-unit"); }
};

// Site, checker and server on an io_context of their own thread, as the
// program wires them, with `capacity` checks waiting at most.
class ServedSite {
 public:
  ServedSite(const std::string& passwordFile, std::size_t capacity, ServerLimits limits = {})
      : site_({"test", {}, false, passwordFile, std::chrono::minutes(30)}, Hooks()),
        checker_([this](std::function<void()> task) { boost::asio::post(io_, std::move(task)); },
                 [this](std::string_view stored, std::string_view password) { return checks.Check(stored, password); },
                 capacity),
        server_(io_, site_, desk_, limits) {
    std::string error;
    EXPECT_TRUE(server_.Listen("127.0.0.1", 0, error)) << error;
    token_ = site_.IssueStartToken();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~ServedSite() {
    checks.Release();
    boost::asio::post(io_, [this] { server_.Stop(); });
    work_.reset();
    io_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return server_.Port(); }
  const std::string& token() const { return token_; }

  HeldChecks checks;

 private:
  SiteHooks Hooks() {
    SiteHooks hooks;
    hooks.checkPassword = [this](std::string stored, std::string password, std::function<void(bool)> done) {
      const bool queued = checker_.Submit(std::move(stored), std::move(password), std::move(done));
      checks.Offered();
      return queued;
    };
    return hooks;
  }

  // The site outlives the io_context: a page whose handler is still queued
  // there tells the site that it closed when the io_context drops it.
  Site site_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{io_.get_executor()};
  PasswordChecker checker_;  // posts to io_
  NoUnits desk_;
  WebServer server_;
  std::string token_;
  std::thread thread_;
};

class WebServerThread : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitSecrets());
    ASSERT_FALSE(folders_.dir.empty());
    passwordFile_ = folders_.settings + "/KolvenWeb.pass";
    std::string error;
    ASSERT_TRUE(WritePrivateFile(passwordFile_, HashPassword(kPassword) + "\n", error)) << error;
  }

  test::WebFolders folders_;
  std::string passwordFile_;
};

std::future<HttpReply> LoginLater(std::uint16_t port, const std::string& password, const std::string& source) {
  return std::async(std::launch::async, [=] {
    return Http(port, "POST", "/login", PageHeaders(port, ""), "password=" + password, source);
  });
}

TEST_F(WebServerThread, PagesAreAnsweredWhileAPasswordIsCheckedAndWaitingChecksAreBounded) {
  ServedSite served(passwordFile_, 1);
  const std::uint16_t port = served.port();
  const HttpReply byToken = Http(port, "POST", "/login", PageHeaders(port, ""), "token=" + served.token());
  ASSERT_EQ(byToken.status, 204);
  test::WsPage page;
  int refused = 0;
  ASSERT_TRUE(page.Open(port, PageHeaders(port, test::CookieFrom(byToken)), refused)) << refused;
  ASSERT_TRUE(page.ReadUntil({"\"type\":\"control\""}, kBound));

  auto held = LoginLater(port, kPassword, "127.0.0.1");
  ASSERT_TRUE(served.checks.WaitBegun(1));
  // The check is held: the page and the files are answered all the same.
  page.Send(R"({"type":"take-control","id":1})");
  EXPECT_TRUE(page.ReadUntil({"\"type\":\"result\"", "\"id\":1", "\"ok\":true"}, kBound));
  EXPECT_EQ(Http(port, "GET", "/").status, 200);
  EXPECT_EQ(held.wait_for(0s), std::future_status::timeout) << "the login was answered before its check ended";

  // One more waits; beyond that, and a second from an address being checked, are refused at once.
  auto waiting = LoginLater(port, "wrong", "127.0.0.2");
  ASSERT_TRUE(served.checks.WaitOffered(2));
  struct Case {
    const char* what;
    std::string source;
    int status;
  };
  const Case refusals[] = {
      {"the queue is full", "127.0.0.3", 503},
      {"this address is being checked", "127.0.0.1", 429},
  };
  for (const Case& c : refusals) {
    const HttpReply reply =
        Http(port, "POST", "/login", PageHeaders(port, ""), std::string("password=") + kPassword, c.source);
    EXPECT_EQ(reply.status, c.status) << c.what;
    EXPECT_EQ(reply.Header("Retry-After"), "1") << c.what;
  }

  served.checks.Release();
  const HttpReply right = held.get();
  EXPECT_EQ(right.status, 204);
  EXPECT_NE(test::CookieFrom(right), "");
  EXPECT_EQ(waiting.get().status, 401);
  EXPECT_EQ(
      Http(port, "POST", "/login", PageHeaders(port, ""), std::string("password=") + kPassword, "127.0.0.3").status,
      204)
      << "room again once the checks are done";
}

// Still pages are pinged: one that answers stays, one that answers nothing
// is dropped.
TEST_F(WebServerThread, AStillPageThatAnswersPingsStaysAndOneThatAnswersNothingIsDropped) {
  ServerLimits limits;
  limits.socketIdle = 6s;  // a round of pings every 3 s
  ServedSite served(passwordFile_, 1, limits);
  const std::uint16_t port = served.port();
  const HttpReply byToken = Http(port, "POST", "/login", PageHeaders(port, ""), "token=" + served.token());
  ASSERT_EQ(byToken.status, 204);
  const std::string cookie = test::CookieFrom(byToken);

  test::WsPage answering;
  int refused = 0;
  ASSERT_TRUE(answering.Open(port, PageHeaders(port, cookie), refused)) << refused;
  ASSERT_TRUE(answering.ReadUntil({"\"type\":\"control\"", "\"holder\":null"}, kBound));
  // Sends nothing, and reads (so answers pings) until somebody takes control.
  auto heldBySomebody = std::async(std::launch::async, [&answering] {
    return answering.ReadUntil({"\"type\":\"control\"", "\"holder\":\"c"}, kBound).has_value();
  });

  test::QuietConnection silent(port);
  ASSERT_TRUE(silent.connected());
  silent.Send("GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
              "\r\nOrigin: http://127.0.0.1:" + std::to_string(port) + "\r\nCookie: " + cookie +
              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
  EXPECT_TRUE(silent.ReadToEndWithin(kBound)) << "the page that answers nothing stayed open";

  // The silent page went at the second round after it opened: the answering
  // page, open before it, was pinged and checked in the same rounds.
  test::WsPage taking;
  ASSERT_TRUE(taking.Open(port, PageHeaders(port, cookie), refused)) << refused;
  taking.Send(R"({"type":"take-control","id":1})");
  EXPECT_TRUE(heldBySomebody.get()) << "the page that answers pings was dropped";
}

}  // namespace
}  // namespace kolven::web
