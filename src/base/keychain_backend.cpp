#include "base/keychain_backend.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vesk {
namespace {

// ---- The Secret Service of the session, through libsecret ----

// No call may wait for longer than this: a service that wants to show a prompt,
// or hangs, counts as unavailable rather than freezing the caller.
std::atomic<std::chrono::milliseconds::rep> callLimitMilliseconds{10000};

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

// The time limit of one call: a cancellable that fires by itself once the limit
// has passed, or the milliseconds left, with which a D-Bus call bounds itself. The
// cancellable's timer thread starts only when the cancellable is first asked for.
class Deadline {
 public:
  Deadline() : until_(std::chrono::steady_clock::now() + std::chrono::milliseconds(callLimitMilliseconds.load())) {}
  ~Deadline() {
    if (!timer_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    finished_condition_.notify_all();
    timer_.join();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* get() const {
    if (!cancellable_) start();
    return cancellable_.get();
  }
  int millisecondsLeft() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until_ - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(1, left.count()));
  }

 private:
  void start() const {
    cancellable_.reset(g_cancellable_new());
    timer_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      if (!finished_condition_.wait_until(lock, until_, [this] { return finished_; })) {
        g_cancellable_cancel(cancellable_.get());
      }
    });
  }

  std::chrono::steady_clock::time_point until_;
  // Made on first use by a const caller; a deadline belongs to one call on one thread.
  mutable Ref<GCancellable> cancellable_;
  mutable std::mutex mutex_;
  mutable std::condition_variable finished_condition_;
  bool finished_ = false;
  mutable std::thread timer_;
};

// The service's own errors read as the Keychain's result codes; a service that
// cannot be reached, or does not answer in time, is "not available".
std::int32_t statusOf(const GError* error) {
  if (!error) return errSecNotAvailable;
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

const SecretSchema* schema() {
  static const SecretSchema value = [] {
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
bool isSafeText(const std::string& text) {
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// The table borrows the texts; they must outlive it.
OwnedTable attributes(const std::string& service, const std::string& account,
                      const std::string* description = nullptr) {
  GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  if (description)
    g_hash_table_insert(table, const_cast<char*>("description"), const_cast<char*>(description->c_str()));
  return OwnedTable(table);
}

struct Connection {
  std::int32_t status = errSecSuccess;
  Ref<SecretService> service;
};

Connection connect(const Deadline& deadline) {
  GError* raw = nullptr;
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
  for (GList* node = list; node; node = node->next) found.items.emplace_back(static_cast<SecretItem*>(node->data));
  g_list_free(list);
  if (found.items.empty()) found.status = errSecItemNotFound;
  return found;
}

// The items of that service and account on the session's service, or the status
// that stopped the way there: names the service cannot carry, no service, no item.
Found lookUp(const std::string& serviceName, const std::string& account, bool loadSecrets, const Deadline& deadline) {
  if (!isSafeText(serviceName) || !isSafeText(account)) return {errSecParam, {}};
  auto connection = connect(deadline);
  if (connection.status != errSecSuccess) return {connection.status, {}};
  return search(connection.service.get(), serviceName, account, loadSecrets, deadline);
}

// ---- Reading over a local bus ----
//
// libsecret always negotiates an encrypted transfer, and its Diffie-Hellman
// exchange on both ends is the largest part of a lookup. The encryption keeps the
// secret from whoever can read the bus's traffic; over a local socket that is only
// this user and root, who can read the keyring's memory anyway. So on a local bus a
// read takes the service's plain transfer and makes its calls itself: SearchItems,
// then, only when an item is there, GetSecrets in a plain session opened once.

struct VariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using OwnedVariant = std::unique_ptr<GVariant, VariantUnref>;

struct StrvFree {
  void operator()(const gchar** paths) const { g_free(paths); }
};
using BorrowedPaths = std::unique_ptr<const gchar*[], StrvFree>;

constexpr const char* kSecretsName = "org.freedesktop.secrets";
constexpr const char* kSecretsPath = "/org/freedesktop/secrets";

bool isLocal(GDBusConnection* bus) { return G_IS_UNIX_CONNECTION(g_dbus_connection_get_stream(bus)); }

struct Reply {
  std::int32_t status = errSecSuccess;
  bool notSupported = false;
  OwnedVariant value;
};

// One method of the service's main object; the parameters are consumed.
Reply callService(GDBusConnection* bus, const char* method, GVariant* parameters, const char* replyType,
                  const Deadline& deadline) {
  GError* raw = nullptr;
  GVariant* value = g_dbus_connection_call_sync(bus, kSecretsName, kSecretsPath, "org.freedesktop.Secret.Service",
                                                method, parameters, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                                                deadline.millisecondsLeft(), nullptr, &raw);
  OwnedError error(raw);
  if (value) return {errSecSuccess, false, OwnedVariant(value)};
  return {statusOf(error.get()), g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED) != 0, {}};
}

// The session bus and the plain session opened on it, both held for the life of
// the process as libsecret holds its own: the library drops its connection with
// the last reference, and each new connection or session costs round trips.
struct Kept {
  std::mutex lock;
  GDBusConnection* bus = nullptr;  // guarded by lock
  std::string session;             // guarded by lock; empty until opened
};

// Never destroyed, so that a read still running while the process exits finds it whole.
Kept& kept() {
  static Kept* value = new Kept;
  return *value;
}

Ref<GDBusConnection> sessionBus(const Deadline& deadline, std::int32_t& status) {
  Kept& k = kept();
  std::lock_guard guard(k.lock);
  if (k.bus && g_dbus_connection_is_closed(k.bus)) {
    g_object_unref(k.bus);
    k.bus = nullptr;
    k.session.clear();
  }
  if (!k.bus) {
    GError* raw = nullptr;
    k.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.get(), &raw);
    OwnedError error(raw);
    if (!k.bus) {
      status = statusOf(error.get());
      return nullptr;
    }
  }
  return Ref<GDBusConnection>(G_DBUS_CONNECTION(g_object_ref(k.bus)));
}

struct Session {
  std::int32_t status = errSecSuccess;
  bool notSupported = false;
  bool reused = false;
  std::string path;
};

// `renew` drops the kept session first: a service that restarted since knows it no more.
Session plainSession(GDBusConnection* bus, bool renew, const Deadline& deadline) {
  Kept& k = kept();
  std::lock_guard guard(k.lock);
  if (renew) k.session.clear();
  if (!k.session.empty()) return {errSecSuccess, false, true, k.session};
  Reply opened =
      callService(bus, "OpenSession", g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)", deadline);
  if (!opened.value) return {opened.status, opened.notSupported, false, {}};
  const gchar* path = nullptr;
  g_variant_get_child(opened.value.get(), 1, "&o", &path);
  k.session = path;
  return {errSecSuccess, false, false, k.session};
}

// The bytes of `item` in an answer of GetSecrets.
std::int32_t secretIn(GVariant* answer, const char* item, std::optional<std::string>& data) {
  OwnedVariant byItem(g_variant_get_child_value(answer, 0));
  OwnedVariant secret(g_variant_lookup_value(byItem.get(), item, G_VARIANT_TYPE("(oayays)")));
  // Locked or deleted since the search: gone, as far as this read can tell.
  if (!secret) return errSecItemNotFound;
  OwnedVariant bytes(g_variant_get_child_value(secret.get(), 2));
  gsize length = 0;
  const auto* start = static_cast<const char*>(g_variant_get_fixed_array(bytes.get(), &length, 1));
  data = std::string(start ? start : "", length);
  return errSecSuccess;
}

// Nothing when the service refuses the plain transfer: the caller reads through
// libsecret instead. Items match as libsecret's search with our schema would.
std::optional<std::int32_t> readPlain(GDBusConnection* bus, const std::string& service, const std::string& account,
                                      std::optional<std::string>& data, const Deadline& deadline) {
  (void)SECRET_ERROR;  // makes the service's error names read as SECRET_ERROR codes
  GVariantBuilder query;
  g_variant_builder_init(&query, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&query, "{ss}", "xdg:schema", schema()->name);
  g_variant_builder_add(&query, "{ss}", "service", service.c_str());
  g_variant_builder_add(&query, "{ss}", "account", account.c_str());
  Reply found = callService(bus, "SearchItems", g_variant_new("(a{ss})", &query), "(aoao)", deadline);
  if (!found.value) return found.status;
  const gchar** rawUnlocked = nullptr;
  const gchar** rawLocked = nullptr;
  g_variant_get(found.value.get(), "(^a&o^a&o)", &rawUnlocked, &rawLocked);
  BorrowedPaths unlocked(rawUnlocked), locked(rawLocked);
  // A locked keyring reads as locked rather than as empty; it is never unlocked here.
  if (!unlocked[0]) return locked[0] ? errSecInteractionNotAllowed : errSecItemNotFound;

  const gchar* item[] = {unlocked[0], nullptr};
  for (bool renew : {false, true}) {
    Session session = plainSession(bus, renew, deadline);
    if (session.notSupported) return std::nullopt;
    if (session.status != errSecSuccess) return session.status;
    Reply secrets =
        callService(bus, "GetSecrets", g_variant_new("(^aoo)", item, session.path.c_str()), "(a{o(oayays)})", deadline);
    if (secrets.value) return secretIn(secrets.value.get(), item[0], data);
    if (!session.reused) return secrets.status;
  }
  return errSecNotAvailable;
}

OwnedValue secretOf(const std::string& data) {
  return OwnedValue(secret_value_new(data.data(), static_cast<gssize>(data.size()), "text/plain"));
}

class SecretServiceKeychain : public KeychainBackend {
 public:
  std::int32_t find(const std::string& service, const std::string& account) override {
    Deadline deadline;
    return lookUp(service, account, false, deadline).status;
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
    if (secret_collection_get_locked(collection.get())) return errSecInteractionNotAllowed;
    auto itemAttributes = attributes(service, account, &description);
    auto secret = secretOf(data);
    Ref<SecretItem> item(secret_item_create_sync(collection.get(), schema(), itemAttributes.get(), label.c_str(),
                                                 secret.get(), SECRET_ITEM_CREATE_NONE, deadline.get(), &raw));
    error.reset(raw);
    if (!item) return statusOf(error.get());
    return errSecSuccess;
  }

  // Every matching item gets the new data, so that no stale copy can be read later.
  std::int32_t update(const std::string& service, const std::string& account, const std::string& data) override {
    Deadline deadline;
    auto found = lookUp(service, account, false, deadline);
    if (found.status != errSecSuccess) return found.status;
    auto secret = secretOf(data);
    for (auto& item : found.items) {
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
    data.reset();
    if (!isSafeText(service) || !isSafeText(account)) return errSecParam;
    Deadline deadline;
    std::int32_t status = errSecSuccess;
    Ref<GDBusConnection> bus = sessionBus(deadline, status);
    if (!bus) return status;
    if (isLocal(bus.get())) {
      if (auto status = readPlain(bus.get(), service, account, data, deadline)) return *status;
    }
    auto found = lookUp(service, account, true, deadline);
    if (found.status != errSecSuccess) return found.status;
    SecretItem* item = found.items.front().get();
    if (secret_item_get_locked(item)) return errSecInteractionNotAllowed;
    OwnedValue secret(secret_item_get_secret(item));
    if (!secret) return errSecSuccess;
    gsize length = 0;
    const gchar* bytes = secret_value_get(secret.get(), &length);
    data = std::string(bytes, length);
    return errSecSuccess;
  }

  std::int32_t remove(const std::string& service, const std::string& account) override {
    Deadline deadline;
    auto found = lookUp(service, account, false, deadline);
    if (found.status != errSecSuccess) return found.status;
    std::int32_t status = errSecSuccess;
    for (auto& item : found.items) {
      GError* raw = nullptr;
      bool ok = secret_item_delete_sync(item.get(), deadline.get(), &raw);
      OwnedError error(raw);
      if (!ok && status == errSecSuccess) status = statusOf(error.get());
    }
    return status;
  }
};

SecretServiceKeychain& secretServiceKeychain() {
  static SecretServiceKeychain keychain;
  return keychain;
}

// Read from any thread that calls the store.
std::mutex replacementLock;
KeychainBackend* replacement = nullptr;

}  // namespace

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

KeychainBackend& keychainBackend() {
  {
    std::lock_guard lock(replacementLock);
    if (replacement) return *replacement;
  }
  return secretServiceKeychain();
}

namespace testing_only {

ScopedKeychainBackend::ScopedKeychainBackend(KeychainBackend& backend)
    : replacement_(replacement, &backend, replacementLock) {}

void setKeychainCallLimit(std::chrono::milliseconds limit) { callLimitMilliseconds.store(limit.count()); }

}  // namespace testing_only
}  // namespace vesk
