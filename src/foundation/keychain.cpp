/*
 * Stores tokens as Keychain items through the backend that keychainBackend returns. Save, load and
 * remove all build their query with base, so the same account and service lead each of them to the
 * same item. Callers get the account name for a server address from keychainAccount.
 */
#include "foundation/keychain.hpp"

#include "base/keychain_backend.hpp"
#include "base/utf8.hpp"

namespace vesk {
namespace {

std::string describe(std::int32_t status, const std::string& what) {
  std::string message = keychainErrorMessage(status).value_or("error " + std::to_string(status));
  return "Keychain: couldn't " + what + ": " + message;
}

void removeEvery(std::string& text, const std::string& part) {
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

}  // namespace

namespace Keychain {

// The Error base is built before the members, so describe reads what_ before it is moved away.
Failure::Failure(std::int32_t status_, std::string what_)
    : Error(describe(status_, what_)), status(status_), what(std::move(what_)) {}

Query base(const std::string& account, const std::string& service) { return {service, account}; }

void save(const std::string& value, const std::string& account, const std::string& service, const std::string& label) {
  auto query = base(account, service);
  auto& store = keychainBackend();
  std::int32_t status = errSecSuccess;
  // Any result but success leads to add, so when the lookup fails for another reason, it is the
  // status of add that decides the outcome.
  if (store.find(query.service, query.account) == errSecSuccess) {
    status = store.update(query.service, query.account, value);
  } else {
    std::string description = service == KEYCHAIN_SERVICE ? "worker token" : "device token";
    status = store.add(query.service, query.account, label, description, value);
  }
  if (status != errSecSuccess) throw Failure(status, "keep the token");
}

std::optional<std::string> load(const std::string& account, const std::string& service) {
  auto query = base(account, service);
  std::optional<std::string> data;
  std::int32_t status = keychainBackend().copyData(query.service, query.account, data);
  if (status == errSecItemNotFound) return std::nullopt;
  if (status != errSecSuccess || !data) throw Failure(status, "read the token");
  if (!isValidUTF8(*data)) return std::nullopt;
  return data;
}

void remove(const std::string& account, const std::string& service) {
  auto query = base(account, service);
  keychainBackend().remove(query.service, query.account);
}

}  // namespace Keychain

std::string keychainAccount(const std::string& server) {
  std::string account = server;
  removeEvery(account, "https://");
  removeEvery(account, "http://");
  return account;
}

}  // namespace vesk
