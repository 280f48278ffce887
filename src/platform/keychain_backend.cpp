/*
 * Stores passwords in the desktop's Secret Service and reports the outcome as Keychain result
 * codes. Each operation of the real backend checks its texts, starts a deadline, connects anew and
 * then searches or creates items, never unlocking anything: a locked item or collection becomes a
 * status instead of a prompt. The calls block, and the deadline's own thread cancels them when
 * time is up. keychainBackend() chooses between this backend and an in-memory one that tests put
 * in its place through an atomic pointer.
 */
#include "platform/keychain_backend.hpp"

#include <libsecret/secret.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

namespace vesk {
namespace {

// ---- The Secret Service of the session, through libsecret ----

// No call may wait for longer than this: a service that wants to show a prompt,
// or hangs, counts as unavailable rather than freezing the caller.
std::atomic<std::chrono::milliseconds::rep> callLimitMilliseconds{10000};

// Gives up one reference, so a Ref may only take a pointer whose reference the caller owns;
// wrapping a borrowed one would release it once too often.
struct ObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using Ref = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using OwnedError = std::unique_ptr<GError, ErrorFree>;

struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using OwnedValue = std::unique_ptr<SecretValue, ValueUnref>;

struct TableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using OwnedTable = std::unique_ptr<GHashTable, TableUnref>;

// A cancellable that fires by itself once the call limit has passed.
class Deadline {
 public:
  // The limit is read once, here. The thread starts in the constructor's body, when the mutex,
  // condition and flag it uses already exist.
  Deadline() : cancellable_(g_cancellable_new()) {
    std::chrono::milliseconds limit(callLimitMilliseconds.load());
    timer_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      // The predicate guards against spurious wake-ups, and against a finish that was signalled
      // before the thread began to wait; false means that the time ran out first.
      if (!finished_condition_.wait_for(lock, limit, [this] { return finished_; })) {
        g_cancellable_cancel(cancellable_.get());
      }
    });
  }
  ~Deadline() {
    {
      // The flag is set under the mutex so that the timer cannot miss it between its check and its
      // wait. Joining then ends the thread before the members it uses are destroyed, and without
      // waiting out the limit.
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    finished_condition_.notify_all();
    timer_.join();
  }
  // The timer thread holds this object's address, so the object must stay where it was built.
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  GCancellable* get() const { return cancellable_.get(); }

 private:
  Ref<GCancellable> cancellable_;
  std::mutex mutex_;
  std::condition_variable finished_condition_;
  bool finished_ = false;
  std::thread timer_;
};

// The service's own errors read as the Keychain's result codes; a service that
// cannot be reached, or does not answer in time, is "not available".
std::int32_t statusOf(const GError* error) {
  // A call can fail without giving an error; that too counts as unavailable.
  if (!error) return errSecNotAvailable;
  // Error codes have a meaning only within their domain, so the domain is compared before the
  // code.
  if (error->domain == SECRET_ERROR) {
    switch (error->code) {
      case SECRET_ERROR_IS_LOCKED: return errSecInteractionNotAllowed;
      case SECRET_ERROR_NO_SUCH_OBJECT: return errSecItemNotFound;
      case SECRET_ERROR_ALREADY_EXISTS: return errSecDuplicateItem;
      default: return errSecNotAvailable;
    }
  }
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED)) return errSecAuthFailed;
  return errSecNotAvailable;
}

// The schema is built on first use and lives until the program ends, so the pointer stays valid.
// Its name is part of what a search matches; changing it would hide the items stored so far.
const SecretSchema* schema() {
  static const SecretSchema value = [] {
    // Zeroing the struct leaves the attribute after the last one without a name, which is how
    // libsecret finds the end of the list.
    SecretSchema s{};
    s.name = "ai.zyv.vesk-mac.GenericPassword";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {"description", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &value;
}

// D-Bus carries attributes and labels as UTF-8 strings without NUL; anything else
// would be cut short or refused by the library, so it is refused here first.
bool isSafeText(const std::string& text) { return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr); }

// The table borrows the texts; they must outlive it.
OwnedTable attributes(const std::string& service, const std::string& account, const std::string* description = nullptr) {
  GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  // Only add() passes a description. Searches leave it out, so they match items whatever their
  // description is.
  if (description) g_hash_table_insert(table, const_cast<char*>("description"), const_cast<char*>(description->c_str()));
  return OwnedTable(table);
}

// The service is set exactly when the status is errSecSuccess, so callers check the status before
// they use it.
struct Connection {
  std::int32_t status = errSecSuccess;
  Ref<SecretService> service;
};

Connection connect(const Deadline& deadline) {
  GError* raw = nullptr;
  // The session for carrying secrets is opened along with the connection, so that waiting falls
  // under the deadline as well.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.get(), &raw);
  OwnedError error(raw);
  if (!service) return {statusOf(error.get()), nullptr};
  return {errSecSuccess, Ref<SecretService>(service)};
}

struct Found {
  std::int32_t status = errSecSuccess;
  std::vector<Ref<SecretItem>> items;
};

// Every item of that service and account, in any collection; locked ones too, so
// that a locked keyring reads as locked rather than as empty. Never unlocks.
Found search(SecretService* service, const std::string& serviceName, const std::string& account, bool loadSecrets,
             const Deadline& deadline) {
  auto query = attributes(serviceName, account);
  // Without this flag the library would return a single match, and update() and remove() would
  // miss the others.
  int flags = SECRET_SEARCH_ALL;
  if (loadSecrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
  GError* raw = nullptr;
  GList* list = secret_service_search_sync(service, schema(), query.get(), static_cast<SecretSearchFlags>(flags),
                                           deadline.get(), &raw);
  OwnedError error(raw);
  if (error) {
    g_list_free_full(list, g_object_unref);
    return {statusOf(error.get()), {}};
  }
  Found found;
  // Each reference moves from the list into a Ref, so only the list's nodes are freed below;
  // freeing the items as well would release them twice.
  for (GList* node = list; node; node = node->next) found.items.emplace_back(static_cast<SecretItem*>(node->data));
  g_list_free(list);
  // The library reports no match as an empty list without an error. A status of errSecSuccess
  // therefore promises at least one item, which copyData() relies on.
  if (found.items.empty()) found.status = errSecItemNotFound;
  return found;
}

// The length is given explicitly, so data with NUL bytes is stored whole; unlike the texts, it
// need not be UTF-8.
OwnedValue secretOf(const std::string& data) {
  return OwnedValue(secret_value_new(data.data(), static_cast<gssize>(data.size()), "text/plain"));
}

class SecretServiceKeychain : public KeychainBackend {
 public:
  std::int32_t find(const std::string& service, const std::string& account) override {
    if (!isSafeText(service) || !isSafeText(account)) return errSecParam;
    // One deadline covers the whole operation: with the limit at 10000 ms, a connection that took
    // 4000 ms leaves 6000 ms for the search.
    Deadline deadline;
    auto connection = connect(deadline);
    if (connection.status != errSecSuccess) return connection.status;
    // Secrets are not loaded, as only the status counts; a locked item is still found and gives
    // errSecSuccess.
    return search(connection.service.get(), service, account, false, deadline).status;
  }

  std::int32_t add(const std::string& service, const std::string& account, const std::string& label,
                   const std::string& description, const std::string& data) override {
    if (!isSafeText(service) || !isSafeText(account) || !isSafeText(label) || !isSafeText(description)) {
      return errSecParam;
    }
    Deadline deadline;
    auto connection = connect(deadline);
    if (connection.status != errSecSuccess) return connection.status;
    GError* raw = nullptr;
    Ref<SecretCollection> collection(secret_collection_for_alias_sync(
        connection.service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.get(), &raw));
    OwnedError error(raw);
    if (error) return statusOf(error.get());
    // Making a default collection would mean a prompt for its password.
    if (!collection) return errSecNoDefaultKeychain;
    // Creating an item in a locked collection would need it unlocked first, which means a prompt.
    if (secret_collection_get_locked(collection.get())) return errSecInteractionNotAllowed;
    auto itemAttributes = attributes(service, account, &description);
    auto secret = secretOf(data);
    Ref<SecretItem> item(secret_item_create_sync(collection.get(), schema(), itemAttributes.get(), label.c_str(),
                                                 secret.get(), SECRET_ITEM_CREATE_NONE, deadline.get(), &raw));
    // raw can be used again because an error from the alias lookup has already returned; at this
    // second call it was still null.
    error.reset(raw);
    if (!item) return statusOf(error.get());
    return errSecSuccess;
  }

  // Every matching item gets the new data, so that no stale copy can be read later.
  std::int32_t update(const std::string& service, const std::string& account, const std::string& data) override {
    if (!isSafeText(service) || !isSafeText(account)) return errSecParam;
    Deadline deadline;
    auto connection = connect(deadline);
    if (connection.status != errSecSuccess) return connection.status;
    auto found = search(connection.service.get(), service, account, false, deadline);
    if (found.status != errSecSuccess) return found.status;
    auto secret = secretOf(data);
    for (auto& item : found.items) {
      // The loop ends at the first locked or failing item; items before it already have the new
      // data.
      if (secret_item_get_locked(item.get())) return errSecInteractionNotAllowed;
      GError* raw = nullptr;
      bool ok = secret_item_set_secret_sync(item.get(), secret.get(), deadline.get(), &raw);
      OwnedError error(raw);
      if (!ok) return statusOf(error.get());
    }
    return errSecSuccess;
  }

  std::int32_t copyData(const std::string& service, const std::string& account,
                        std::optional<std::string>& data) override {
    // Cleared before the first check, so a failure cannot leave the caller with an older value.
    data.reset();
    if (!isSafeText(service) || !isSafeText(account)) return errSecParam;
    Deadline deadline;
    auto connection = connect(deadline);
    if (connection.status != errSecSuccess) return connection.status;
    auto found = search(connection.service.get(), service, account, true, deadline);
    if (found.status != errSecSuccess) return found.status;
    // When several items match, the first one found is read.
    SecretItem* item = found.items.front().get();
    if (secret_item_get_locked(item)) return errSecInteractionNotAllowed;
    OwnedValue secret(secret_item_get_secret(item));
    // Success without data is a possible result, so callers have to look at data as well as at the
    // status.
    if (!secret) return errSecSuccess;
    gsize length = 0;
    const gchar* bytes = secret_value_get(secret.get(), &length);
    // Built from the length, as the bytes may contain NUL.
    data = std::string(bytes, length);
    return errSecSuccess;
  }

  std::int32_t remove(const std::string& service, const std::string& account) override {
    if (!isSafeText(service) || !isSafeText(account)) return errSecParam;
    Deadline deadline;
    auto connection = connect(deadline);
    if (connection.status != errSecSuccess) return connection.status;
    auto found = search(connection.service.get(), service, account, false, deadline);
    if (found.status != errSecSuccess) return found.status;
    std::int32_t status = errSecSuccess;
    for (auto& item : found.items) {
      GError* raw = nullptr;
      bool ok = secret_item_delete_sync(item.get(), deadline.get(), &raw);
      OwnedError error(raw);
      // A failed deletion does not stop the loop, and the first failure is the one reported: if
      // the second of three items fails, the third is still tried and the second's status is
      // returned.
      if (!ok && status == errSecSuccess) status = statusOf(error.get());
    }
    return status;
  }
};

SecretServiceKeychain& secretServiceKeychain() {
  static SecretServiceKeychain keychain;
  return keychain;
}

// Does not own the keychain it points to; null selects the Secret Service.
std::atomic<KeychainBackend*> replacement{nullptr};

}  // namespace

// Covers the codes listed here, and any other status gives no text, so callers need wording of
// their own for that case.
std::optional<std::string> keychainErrorMessage(std::int32_t status) {
  switch (status) {
    case errSecSuccess: return "No error.";
    case errSecParam: return "One or more parameters passed to a function were not valid.";
    case errSecUserCanceled: return "User canceled the operation.";
    case errSecNotAvailable: return "No keychain is available. You may need to restart your computer.";
    case errSecReadOnly: return "This keychain cannot be modified.";
    case errSecAuthFailed: return "The user name or passphrase you entered is not correct.";
    case errSecDuplicateItem: return "The specified item already exists in the keychain.";
    case errSecItemNotFound: return "The specified item could not be found in the keychain.";
    case errSecNoDefaultKeychain: return "A default keychain could not be found.";
    case errSecInteractionNotAllowed: return "User interaction is not allowed.";
    default: return std::nullopt;
  }
}

KeychainBackend::~KeychainBackend() = default;

// The choice is made anew at each call. A reference obtained while a test keychain is in place
// must not be kept beyond its scope.
KeychainBackend& keychainBackend() {
  if (KeychainBackend* memory = replacement.load()) return *memory;
  return secretServiceKeychain();
}

namespace testing_only {

std::int32_t MemoryKeychain::find(const std::string& service, const std::string& account) {
  std::lock_guard guard(lock_);
  // A status set with failWith() comes before any look at the items, here and in the other four
  // operations, so a failing call changes nothing stored.
  if (failure_) return *failure_;
  return items_.count({service, account}) ? errSecSuccess : errSecItemNotFound;
}

std::int32_t MemoryKeychain::add(const std::string& service, const std::string& account, const std::string& label,
                                 const std::string& description, const std::string& data) {
  std::lock_guard guard(lock_);
  if (failure_) return *failure_;
  // try_emplace leaves an existing entry as it is, so a duplicate keeps its old label, description
  // and data.
  auto [it, added] = items_.try_emplace({service, account}, Item{label, description, data});
  return added ? errSecSuccess : errSecDuplicateItem;
}

std::int32_t MemoryKeychain::update(const std::string& service, const std::string& account, const std::string& data) {
  std::lock_guard guard(lock_);
  if (failure_) return *failure_;
  auto it = items_.find({service, account});
  if (it == items_.end()) return errSecItemNotFound;
  // Only the data is replaced; label and description stay as they were added.
  it->second.data = data;
  return errSecSuccess;
}

std::int32_t MemoryKeychain::copyData(const std::string& service, const std::string& account,
                                      std::optional<std::string>& data) {
  std::lock_guard guard(lock_);
  data.reset();
  if (failure_) return *failure_;
  auto it = items_.find({service, account});
  if (it == items_.end()) return errSecItemNotFound;
  // With giveNoData() on, this plays the Secret Service's success without data for an item that
  // does exist.
  if (!noData_) data = it->second.data;
  return errSecSuccess;
}

std::int32_t MemoryKeychain::remove(const std::string& service, const std::string& account) {
  std::lock_guard guard(lock_);
  if (failure_) return *failure_;
  return items_.erase({service, account}) ? errSecSuccess : errSecItemNotFound;
}

void MemoryKeychain::failWith(std::optional<std::int32_t> status) {
  std::lock_guard guard(lock_);
  failure_ = status;
}

void MemoryKeychain::giveNoData(bool on) {
  std::lock_guard guard(lock_);
  noData_ = on;
}

// Ignores failWith() and giveNoData(), so a test can see what is really stored while failures are
// being played; the result is a copy.
std::optional<MemoryKeychain::Item> MemoryKeychain::item(const std::string& service, const std::string& account) const {
  std::lock_guard guard(lock_);
  auto it = items_.find({service, account});
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

std::size_t MemoryKeychain::count() const {
  std::lock_guard guard(lock_);
  return items_.size();
}

ScopedMemoryKeychain::ScopedMemoryKeychain()
    : store_(std::make_unique<MemoryKeychain>()), previous_(replacement.exchange(store_.get())) {}

// The earlier backend is put back before store_ is destroyed, so the pointer does not outlive its
// keychain. Nested scopes must end in reverse order, as each restores what it found.
ScopedMemoryKeychain::~ScopedMemoryKeychain() { replacement.store(previous_); }

// The object is built directly in the caller's variable, with no copy or move, so the swap and its
// undoing happen once each.
ScopedMemoryKeychain useMemoryKeychain() { return ScopedMemoryKeychain(); }

// Applies to deadlines started afterwards; one already running keeps the limit it read.
void setKeychainCallLimit(std::chrono::milliseconds limit) { callLimitMilliseconds.store(limit.count()); }

}  // namespace testing_only
}  // namespace vesk
