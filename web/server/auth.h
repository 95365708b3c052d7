// Who may use the server: its secrets (random tokens, their digests, slow
// salted password hashes, all through libsodium: no cryptography of our
// own), logins kept as digests of their cookie tokens, the one-time start
// link, and the back-off of failed logins per address. No clock of its own
// (tests hand in the time) and no locking: the server's thread alone uses it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolven::web {

// Initialises libsodium; false when it cannot (the program must not serve).
bool InitSecrets();

// 32 random bytes as base64url text without padding (43 characters).
std::string RandomToken();

// A fixed-length digest of a token (BLAKE2b, hex), to keep instead of the
// token: a leak of the server's memory or logs gives no usable cookie.
std::string TokenDigest(std::string_view token);

// Compares two texts in time that depends only on their lengths.
bool SameSecret(std::string_view a, std::string_view b);

// The Argon2id hash of `password` in libsodium's text form (algorithm,
// parameters, salt and hash); empty when memory runs out.
std::string HashPassword(std::string_view password);

// Whether `password` matches `stored` (a HashPassword result); false for
// anything that is not such a hash.
bool PasswordMatches(std::string_view stored, std::string_view password);

using Clock = std::chrono::steady_clock;
using LoginId = std::uint64_t;

class Logins {
 public:
  static constexpr std::size_t kMaxLogins = 64;

  explicit Logins(std::chrono::minutes idle) : idle_(idle) {}

  // A new login; returns its cookie token (the only copy: just its digest is
  // kept). At kMaxLogins the login used longest ago ends.
  std::string Create(Clock::time_point now);
  // The live login of cookie token `token`, its last use set to `now`;
  // nothing for an unknown, ended or idle one (which then ends).
  std::optional<LoginId> Find(std::string_view token, Clock::time_point now);
  // Whether login `id` is still live (without using it).
  bool Live(LoginId id, Clock::time_point now) const;
  // Ends the login of `token`; returns its id when there was one.
  std::optional<LoginId> End(std::string_view token);
  // Ends every login (the password changed); returns their ids.
  std::vector<LoginId> EndAll();
  // A page holds the login open: no idle end while one is open.
  void PageOpened(LoginId id);
  void PageClosed(LoginId id, Clock::time_point now);

 private:
  struct Login {
    LoginId id;
    Clock::time_point lastUse;
    int openPages = 0;
  };
  bool Idle(const Login& login, Clock::time_point now) const {
    return login.openPages == 0 && now - login.lastUse > idle_;
  }
  Login* ById(LoginId id);

  std::chrono::minutes idle_;
  std::map<std::string, Login, std::less<>> byDigest_;
  LoginId next_ = 1;
};

// The one-time token of the start link: only its digest is kept, and it
// works once.
class OneTimeToken {
 public:
  // A new token (the previous one no longer works).
  std::string Issue();
  // True once for the current token; it is then spent.
  bool Redeem(std::string_view token);
  bool Pending() const { return !digest_.empty(); }

 private:
  std::string digest_;
};

// Failed logins per client address: after kFreeFailures failures in a row,
// each further attempt waits twice as long as the last (1 s, 2 s, ... up to
// kMaxWait); a success forgets the address. At most kMaxAddresses are
// remembered (the stalest forgotten first), so a flood of addresses costs
// bounded memory.
class LoginBackoff {
 public:
  static constexpr int kFreeFailures = 3;
  static constexpr std::chrono::seconds kMaxWait{60};
  static constexpr std::size_t kMaxAddresses = 1024;

  // How long `address` must still wait before its next attempt; 0 when it may try.
  std::chrono::seconds Wait(const std::string& address, Clock::time_point now) const;
  void Failed(const std::string& address, Clock::time_point now);
  void Succeeded(const std::string& address) { entries_.erase(address); }

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point until;
  };
  std::map<std::string, Entry> entries_;
};

}  // namespace kolven::web
