// Checks passwords against their stored hash on a thread of its own: one
// Argon2id check takes about a third of a second of a core, which the
// server's thread must not spend while every page waits. At most `capacity`
// checks wait behind the one under way; beyond that a login is refused
// rather than queued.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace kolven::web {

class PasswordChecker {
 public:
  // Whether `password` matches `stored` (PasswordMatches in the program).
  using Check = std::function<bool(std::string_view stored, std::string_view password)>;
  // Hands a task to the server's thread.
  using Post = std::function<void(std::function<void()> task)>;

  static constexpr std::size_t kDefaultCapacity = 4;

  PasswordChecker(Post post, Check check, std::size_t capacity = kDefaultCapacity);
  // Finishes the check under way and drops the waiting ones (their `done`
  // never runs).
  ~PasswordChecker();
  PasswordChecker(const PasswordChecker&) = delete;
  PasswordChecker& operator=(const PasswordChecker&) = delete;

  // Queues a check; `done` is posted with its outcome. False (and nothing
  // queued) when `capacity` checks wait already.
  bool Submit(std::string stored, std::string password, std::function<void(bool matches)> done);

 private:
  struct Job {
    std::string stored;
    std::string password;
    std::function<void(bool)> done;
  };
  void Run();

  Post post_;
  Check check_;
  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> waiting_;
  bool stopping_ = false;
  std::thread worker_;  // last: starts when everything above is ready
};

}  // namespace kolven::web
