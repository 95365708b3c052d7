/*
 * Runs password checks one at a time on a worker thread. Submit queues a job under the mutex and
 * wakes Run, which checks it and hands the outcome to post_, so `done` is not called here
 * directly.
 */
#include "password_checker.h"

#include <algorithm>

namespace kolven::web {
namespace {

// A password leaves no copy behind in memory that is freed.
void Wipe(std::string& secret) {
  std::fill(secret.begin(), secret.end(), '\0');
  secret.clear();
}

}  // namespace

PasswordChecker::PasswordChecker(Post post, Check check, std::size_t capacity)
    : post_(std::move(post)), check_(std::move(check)), capacity_(capacity), worker_([this] { Run(); }) {}

PasswordChecker::~PasswordChecker() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    for (Job& job : waiting_) Wipe(job.password);
    waiting_.clear();
  }
  wake_.notify_one();
  worker_.join();
}

bool PasswordChecker::Submit(std::string stored, std::string password, std::function<void(bool)> done) {
  {
    const std::lock_guard lock(mutex_);
    // The job under way has left waiting_ already, so a capacity of 4 allows five unfinished
    // checks.
    if (stopping_ || waiting_.size() >= capacity_) {
      Wipe(password);
      return false;
    }
    waiting_.push_back({std::move(stored), std::move(password), std::move(done)});
  }
  wake_.notify_one();
  return true;
}

void PasswordChecker::Run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      // Stopping wins over waiting jobs; the destructor's join waits only for a check already
      // begun.
      if (stopping_) return;
      job = std::move(waiting_.front());
      waiting_.pop_front();
    }
    // The lock is released by now, so Submit need not wait out a check.
    const bool matches = check_(job.stored, job.password);
    Wipe(job.password);
    post_([done = std::move(job.done), matches] { done(matches); });
  }
}

}  // namespace kolven::web
