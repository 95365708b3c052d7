/*
 * Makes and checks the secrets behind a login and keeps count of who is logged in. Random tokens
 * go out to the client, while Logins and OneTimeToken store only their digests and find or compare
 * a token by hashing it again. Passwords take the slow salted path instead. LoginBackoff stands
 * apart and works on addresses alone. InitSecrets has to succeed before the rest is used.
 */
#include "auth.h"

#include <sodium.h>

#include <algorithm>
#include <array>

namespace kolven::web {

bool InitSecrets() { return sodium_init() >= 0; }

std::string RandomToken() {
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  // The macro counts the closing NUL: 32 bytes need 43 characters, so the buffer has 44. Cutting
  // at the NUL below leaves 43.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // Unlike a plain memset, this wipe is not optimised away.
  sodium_memzero(bytes.data(), bytes.size());
  text.resize(text.find('\0'));
  return text;
}

std::string TokenDigest(std::string_view token) {
  std::array<unsigned char, crypto_generichash_BYTES> digest{};
  crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(token.data()), token.size(),
                     nullptr, 0);
  // Two hex digits per byte plus the NUL that sodium_bin2hex writes, which pop_back removes.
  std::string hex(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  hex.pop_back();
  return hex;
}

bool SameSecret(std::string_view a, std::string_view b) {
  // sodium_memcmp needs equal lengths. Two empty texts are settled before it, since an empty view
  // may have a null pointer.
  return a.size() == b.size() && (a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0);
}

// The salt is new on each call, so two hashes of one password differ; compare with
// PasswordMatches, not as text.
std::string HashPassword(std::string_view password) {
  std::array<char, crypto_pwhash_STRBYTES> out{};
  if (crypto_pwhash_str(out.data(), password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return {};
  return out.data();
}

bool PasswordMatches(std::string_view stored, std::string_view password) {
  // crypto_pwhash_STRBYTES includes the NUL, so a text of that size or more cannot be a hash.
  if (stored.empty() || stored.size() >= crypto_pwhash_STRBYTES) return false;
  const std::string hash(stored);  // NUL-terminated, as libsodium reads it
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string Logins::Create(Clock::time_point now) {
  // Idle logins are cleared first, so a live one is evicted only when kMaxLogins live ones remain.
  for (auto it = byDigest_.begin(); it != byDigest_.end();) it = Idle(it->second, now) ? byDigest_.erase(it) : ++it;
  if (byDigest_.size() >= kMaxLogins) {
    const auto oldest = std::min_element(byDigest_.begin(), byDigest_.end(), [](const auto& a, const auto& b) {
      return a.second.lastUse < b.second.lastUse;
    });
    byDigest_.erase(oldest);
  }
  std::string token = RandomToken();
  byDigest_.emplace(TokenDigest(token), Login{next_++, now, 0});
  return token;
}

std::optional<LoginId> Logins::Find(std::string_view token, Clock::time_point now) {
  const auto it = byDigest_.find(TokenDigest(token));
  if (it == byDigest_.end()) return std::nullopt;
  if (Idle(it->second, now)) {
    byDigest_.erase(it);
    return std::nullopt;
  }
  it->second.lastUse = now;
  return it->second.id;
}

bool Logins::Live(LoginId id, Clock::time_point now) const {
  return std::any_of(byDigest_.begin(), byDigest_.end(),
                     [&](const auto& entry) { return entry.second.id == id && !Idle(entry.second, now); });
}

std::optional<LoginId> Logins::End(std::string_view token) {
  const auto it = byDigest_.find(TokenDigest(token));
  if (it == byDigest_.end()) return std::nullopt;
  const LoginId id = it->second.id;
  byDigest_.erase(it);
  return id;
}

std::vector<LoginId> Logins::EndAll() {
  std::vector<LoginId> ids;
  for (const auto& [digest, login] : byDigest_) ids.push_back(login.id);
  byDigest_.clear();
  return ids;
}

Logins::Login* Logins::ById(LoginId id) {
  for (auto& [digest, login] : byDigest_)
    if (login.id == id) return &login;
  return nullptr;
}

void Logins::PageOpened(LoginId id) {
  if (Login* login = ById(id)) ++login->openPages;
}

void Logins::PageClosed(LoginId id, Clock::time_point now) {
  // A login that has ended is not found, which is normal here: EndLogins closes pages whose login
  // is already gone.
  if (Login* login = ById(id)) {
    login->openPages = std::max(login->openPages - 1, 0);
    // The idle time starts afresh when a page closes, however long ago the last request was.
    login->lastUse = now;
  }
}

std::string OneTimeToken::Issue() {
  std::string token = RandomToken();
  digest_ = TokenDigest(token);
  return token;
}

bool OneTimeToken::Redeem(std::string_view token) {
  // A wrong token leaves the pending one valid. Comparing digests gives SameSecret equal lengths
  // whatever was sent.
  if (digest_.empty() || !SameSecret(TokenDigest(token), digest_)) return false;
  digest_.clear();
  return true;
}

std::chrono::seconds LoginBackoff::Wait(const std::string& address, Clock::time_point now) const {
  const auto it = entries_.find(address);
  if (it == entries_.end() || it->second.until <= now) return std::chrono::seconds{0};
  // Rounded up: a client told to wait 0 s would come back too early.
  return std::chrono::ceil<std::chrono::seconds>(it->second.until - now);
}

void LoginBackoff::Failed(const std::string& address, Clock::time_point now) {
  if (entries_.size() >= kMaxAddresses && !entries_.contains(address)) {
    // Addresses still within their free failures have the default until, so they are forgotten
    // before those that are waiting.
    const auto stalest = std::min_element(entries_.begin(), entries_.end(),
                                          [](const auto& a, const auto& b) { return a.second.until < b.second.until; });
    entries_.erase(stalest);
  }
  Entry& entry = entries_[address];
  ++entry.failures;
  if (entry.failures < kFreeFailures) return;
  // The third failure gives 1 s, the fourth 2 s, the eighth 32 s and the ninth 64 s, cut to 60.
  // The cap of 6 keeps the shift in range however many failures follow.
  const int doublings = std::min(entry.failures - kFreeFailures, 6);
  entry.until = now + std::min(std::chrono::seconds{1 << doublings}, kMaxWait);
}

}  // namespace kolven::web
