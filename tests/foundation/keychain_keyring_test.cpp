// These run against a real Secret Service: the throwaway keyring of the D-Bus
// session that scripts/test makes, or a session of their own for the cases that
// need a keyring in a particular state.
#include <libsecret/secret.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/keychain_backend.hpp"
#include "base/process.hpp"
#include "foundation/account.hpp"
#include "foundation/constants.hpp"
#include "foundation/keychain.hpp"
#include "support/child_process.hpp"
#include "support/scratch_home.hpp"

namespace vesk {
namespace {

using namespace std::string_literals;

// The process id keeps runs that share a keyring apart and the counter keeps the tests of one run
// apart, as in "keyring-test-4242-1.example:8443". A test can therefore count on finding no item
// under its account at the start.
std::string freshAccount() {
  static int counter = 0;
  return "keyring-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".example:8443";
}

struct StoredItem {
  std::string label;
  std::string description;
  std::string service;
  std::string account;
};

// What the Secret Service itself holds for that service and account, read around
// our own code.
std::vector<StoredItem> storedItems(const std::string& service, const std::string& account) {
  // The table has no free functions: it borrows the keys and the callers' strings, which must
  // outlive it.
  GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(query, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(query, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  GError* error = nullptr;
  // No session is asked for, since only labels and attributes are read here and never a secret.
  SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  EXPECT_TRUE(secrets) << (error ? error->message : "");
  std::vector<StoredItem> out;
  if (!secrets) return out;
  // Without SECRET_SEARCH_ALL the search would stop at one match, and duplicates could not be
  // counted. The null schema leaves the match to the two attributes alone.
  GList* items = secret_service_search_sync(secrets, nullptr, query, SECRET_SEARCH_ALL, nullptr, &error);
  for (GList* node = items; node; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    gchar* label = secret_item_get_label(item);
    GHashTable* attributes = secret_item_get_attributes(item);
    auto value = [&](const char* key) {
      auto* text = static_cast<const char*>(g_hash_table_lookup(attributes, key));
      return std::string(text ? text : "<none>");
    };
    out.push_back({label ? label : "", value("description"), value("service"), value("account")});
    g_free(label);
    g_hash_table_unref(attributes);
  }
  // Frees the list together with the reference it holds on each item.
  g_list_free_full(items, g_object_unref);
  g_hash_table_unref(query);
  g_object_unref(secrets);
  return out;
}

// A second item with the same identity, as another program might leave behind.
void addDuplicate(const std::string& service, const std::string& account, const std::string& data) {
  GError* error = nullptr;
  // Unlike the search above, this sends a secret, which needs a session with the service.
  SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  ASSERT_TRUE(secrets) << (error ? error->message : "");
  SecretCollection* login =
      secret_collection_for_alias_sync(secrets, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  // A failed assertion returns from this helper only. The calling test goes on, so it has to check
  // for itself that the duplicate exists.
  ASSERT_TRUE(login) << (error ? error->message : "");
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  // Differs from the "worker token" that a save writes, so the two items share service and account
  // but not all their attributes.
  g_hash_table_insert(attributes, const_cast<char*>("description"), const_cast<char*>("other"));
  // libsecret keeps a schema's name under this attribute, so the item also matches lookups that go
  // by that schema.
  g_hash_table_insert(attributes, const_cast<char*>("xdg:schema"),
                      const_cast<char*>("ai.zyv.vesk-mac.GenericPassword"));
  SecretValue* value = secret_value_new(data.data(), static_cast<gssize>(data.size()), "text/plain");
  // SECRET_ITEM_CREATE_NONE adds a new item; the replace flag could overwrite an existing one
  // instead.
  SecretItem* item =
      secret_item_create_sync(login, nullptr, attributes, "duplicate", value, SECRET_ITEM_CREATE_NONE, nullptr, &error);
  EXPECT_TRUE(item) << (error ? error->message : "");
  if (item) g_object_unref(item);
  secret_value_unref(value);
  g_hash_table_unref(attributes);
  g_object_unref(login);
  g_object_unref(secrets);
}

// Turns a thrown Keychain::Failure into its status, and a normal return into errSecSuccess. `text`
// is written only on a failure, so after a success it still holds what it held before. Any other
// exception passes through and fails the test.
std::int32_t statusOf(const std::function<void()>& action, std::string* text = nullptr) {
  try {
    action();
  } catch (const Keychain::Failure& failure) {
    if (text) *text = failure.description();
    return failure.status;
  }
  return errSecSuccess;
}

TEST(Keyring, SavesLoadsUpdatesInPlaceAndRemoves) {
  std::string account = freshAccount();
  EXPECT_FALSE(Keychain::load(account));
  Keychain::save("first", account);
  EXPECT_EQ(Keychain::load(account), "first");
  auto items = storedItems(KEYCHAIN_SERVICE, account);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "Vesk: this Mac's server token");
  EXPECT_EQ(items[0].description, "worker token");

  // The item exists by now, so this label must have no effect: the checks below expect the new
  // secret under the first label, in a single item.
  Keychain::save("second", account, KEYCHAIN_SERVICE, "another label");
  EXPECT_EQ(Keychain::load(account), "second");
  items = storedItems(KEYCHAIN_SERVICE, account);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "Vesk: this Mac's server token");
  EXPECT_EQ(items[0].description, "worker token");

  Keychain::remove(account);
  EXPECT_FALSE(Keychain::load(account));
  EXPECT_TRUE(storedItems(KEYCHAIN_SERVICE, account).empty());
  // Removing what is already gone is not an error.
  EXPECT_NO_THROW(Keychain::remove(account));
}

TEST(Keyring, TheDeviceTokenIsItsOwnItem) {
  std::string account = freshAccount();
  Keychain::save("device", account, DEVICE_SERVICE, "Vesk: this Mac's sign-in");
  Keychain::save("worker", account);
  auto items = storedItems(DEVICE_SERVICE, account);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "Vesk: this Mac's sign-in");
  EXPECT_EQ(items[0].description, "device token");
  EXPECT_EQ(items[0].service, DEVICE_SERVICE);
  EXPECT_EQ(items[0].account, account);
  EXPECT_EQ(Keychain::load(account, DEVICE_SERVICE), "device");
  EXPECT_EQ(Keychain::load(account), "worker");
  // Both tokens are stored under the same account name here, so getting "device" shows that
  // Account::token() reads the device item and not the worker's.
  EXPECT_EQ((Account{"https://" + account, "d", std::nullopt, 1}.token()), "device");
  Keychain::remove(account, DEVICE_SERVICE);
  EXPECT_FALSE(Keychain::load(account, DEVICE_SERVICE));
  EXPECT_EQ(Keychain::load(account), "worker");
  Keychain::remove(account);
}

TEST(Keyring, EveryCopyOfAnItemIsUpdatedAndRemoved) {
  std::string account = freshAccount();
  Keychain::save("mine", account);
  addDuplicate(KEYCHAIN_SERVICE, account, "stale");
  ASSERT_EQ(storedItems(KEYCHAIN_SERVICE, account).size(), 2u);
  Keychain::save("fresh", account);
  EXPECT_EQ(Keychain::load(account), "fresh");
  // Still two: the save rewrites the copies where they are and does not fold them into one. Had it
  // changed only one, a later load could have come upon "stale".
  EXPECT_EQ(storedItems(KEYCHAIN_SERVICE, account).size(), 2u);
  Keychain::remove(account);
  EXPECT_TRUE(storedItems(KEYCHAIN_SERVICE, account).empty());
}

TEST(Keyring, KeepsAnyBytesButReadsOnlyText) {
  std::string account = freshAccount();
  // The `s` suffix keeps the whole five bytes (t, two for the accented letter, NUL, x). A plain
  // literal would end at the NUL when turned into a string.
  Keychain::save("t\u00e9\0x"s, account);
  EXPECT_EQ(Keychain::load(account), "t\u00e9\0x"s);
  // These bytes never occur in UTF-8. The save accepts them, and the load then reports no token
  // instead of throwing.
  Keychain::save("\xff\xfe", account);
  EXPECT_FALSE(Keychain::load(account));
  Keychain::remove(account);
}

TEST(Keyring, RefusesNamesTheServiceCannotCarry) {
  // One name has a NUL inside, the other is not UTF-8. Save and load refuse both with errSecParam,
  // while remove has nothing it could delete and returns quietly.
  for (std::string account : {"a\0b"s, "\xff"s}) {
    std::string text;
    EXPECT_EQ(statusOf([&] { Keychain::save("t", account); }, &text), errSecParam);
    EXPECT_EQ(text, "Keychain: couldn't keep the token: One or more parameters passed to a function were not valid.");
    EXPECT_EQ(statusOf([&] { (void)Keychain::load(account); }), errSecParam);
    EXPECT_NO_THROW(Keychain::remove(account));
  }
  // The NUL must not have let the save reach the item named by its first half.
  EXPECT_TRUE(storedItems(KEYCHAIN_SERVICE, "a").empty());
}

// With no session bus at all, every call is a plain failure: no crash, no wait.
[[noreturn]] void useKeychainWithoutABus() {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vesk-test-bus", 1);
  ::unsetenv("DISPLAY");
  std::string saveText, loadText;
  // The first two calls fill the texts compared further down. Account::token() differs from
  // Keychain::load() in that the same failure gives an empty result, not an exception.
  bool ok = statusOf([] { Keychain::save("t", "h.example"); }, &saveText) == errSecNotAvailable &&
            statusOf([] { (void)Keychain::load("h.example"); }, &loadText) == errSecNotAvailable &&
            !Account{"https://h.example", "d", std::nullopt, 1}.token();
  // Stands outside statusOf because it must not throw even with no bus: exit code 0 can be reached
  // only past this line.
  Keychain::remove("h.example");
  ok =
      ok &&
      saveText ==
          "Keychain: couldn't keep the token: No keychain is available. You may need to restart your computer." &&
      loadText == "Keychain: couldn't read the token: No keychain is available. You may need to restart your computer.";
  // Ends the process at once, without exit handlers or static destructors. The status is all the
  // parent test looks at.
  std::_Exit(ok ? 0 : 1);
}

TEST(KeyringAbsent, NoSecretServiceIsAFailure) {
  // This style runs the binary afresh for the child, so the child does not inherit a bus
  // connection or GLib threads from tests that ran earlier in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(useKeychainWithoutABus(), testing::ExitedWithCode(0), "");
}

// Runs the child KeyringScenario<scenario> of this binary inside a D-Bus session
// of its own, whose keyring `setUp` (a shell command) prepares.
void runScenario(const std::string& scenario, const std::string& setUp) {
  test::ScratchHome home;
  std::filesystem::create_directories(home.path() / "run");
  // A runtime folder is meant to be open to its owner alone.
  std::filesystem::permissions(home.path() / "run", std::filesystem::perms::owner_all);
  // The home and data folders lie in the scratch home, so a keyring made by the scenario is kept
  // there and not among the real user's files.
  std::map<std::string, std::string> environment{
      {"PATH", "/usr/bin:/bin"},
      {"HOME", home.path().string()},
      {"XDG_DATA_HOME", (home.path() / "data").string()},
      {"XDG_RUNTIME_DIR", (home.path() / "run").string()},
      {"ASAN_OPTIONS", "detect_leaks=0"},
  };
  // bash -c takes the arguments after the script as $0 and $1: this binary and the name of the
  // child test. Because of exec the child replaces the shell, and its exit status is what the
  // session ends with. The semicolon lets the child run even if the set-up command failed.
  std::string script = setUp + "; exec \"$0\" \"$1\"";
  ProcessOptions options;
  options.environment = environment;
  options.timeout = std::chrono::seconds(90);
  // Resolved here, since the same link read inside the shell would name bash.
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  auto result =
      runProcess("/usr/bin/dbus-run-session",
                 {"--", "/bin/bash", "-c", script, self, test::childArgument("KeyringScenario" + scenario)}, options);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0) << result.output;
}

// A throwaway keyring, made and unlocked.
const char* kStartKeyring = "printf throwaway | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1";

// This half only prepares the session; the checks are in KeyringScenarioLocked below, which runs
// as a process of its own. The other scenarios are split the same way.
TEST(KeyringStates, ALockedKeyringIsRefusedWithoutAPrompt) {
  if (::access("/usr/bin/gnome-keyring-daemon", X_OK) != 0) GTEST_SKIP() << "no gnome-keyring";
  runScenario("Locked", kStartKeyring);
}

VESK_TEST_CHILD(KeyringScenarioLocked) {
  // Shows that the keyring works while unlocked, so the refusals below can only come from the
  // lock.
  Keychain::save("before", "h.example");
  ASSERT_EQ(Keychain::load("h.example"), "before");

  GError* error = nullptr;
  SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_TRUE(secrets);
  SecretCollection* login =
      secret_collection_for_alias_sync(secrets, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_TRUE(login);
  // The list borrows `login`. Freeing the list releases its links only, and the collection needs
  // its own unref.
  GList* objects = g_list_append(nullptr, login);
  // The call gives the number of objects it locked. With none locked, the rest of the test would
  // run against an open keyring.
  ASSERT_GE(secret_service_lock_sync(secrets, objects, nullptr, nullptr, &error), 1);
  g_list_free(objects);
  g_object_unref(login);
  g_object_unref(secrets);

  std::string text;
  EXPECT_EQ(statusOf([] { (void)Keychain::load("h.example"); }, &text), errSecInteractionNotAllowed);
  EXPECT_EQ(text, "Keychain: couldn't read the token: User interaction is not allowed.");
  EXPECT_EQ(statusOf([] { Keychain::save("after", "h.example"); }, &text), errSecInteractionNotAllowed);
  EXPECT_EQ(text, "Keychain: couldn't keep the token: User interaction is not allowed.");
  // An account without an item is refused as well: creating one needs an open keyring just as
  // updating one does.
  EXPECT_EQ(statusOf([] { Keychain::save("new", "other.example"); }), errSecInteractionNotAllowed);
  EXPECT_FALSE((Account{"https://h.example", "d", std::nullopt, 1}.token()));
  // Unlike save and load, remove does not report that the keyring is locked.
  EXPECT_NO_THROW(Keychain::remove("h.example"));
}

TEST(KeyringStates, AServiceWithoutADefaultKeyringIsRefusedWithoutAPrompt) {
  if (::access("/usr/bin/gnome-keyring-daemon", X_OK) != 0) GTEST_SKIP() << "no gnome-keyring";
  // Started without an unlock and in an empty home, the daemon has no keyring that the default
  // alias could point to.
  runScenario("NoDefault", "gnome-keyring-daemon --start --components=secrets >/dev/null");
}

VESK_TEST_CHILD(KeyringScenarioNoDefault) {
  // A missing default keyring is no failure for a read, which simply finds nothing. Only a save
  // needs somewhere to put the item.
  EXPECT_FALSE(Keychain::load("h.example"));
  std::string text;
  EXPECT_EQ(statusOf([] { Keychain::save("t", "h.example"); }, &text), errSecNoDefaultKeychain);
  EXPECT_EQ(text, "Keychain: couldn't keep the token: A default keychain could not be found.");
  EXPECT_FALSE(Keychain::load("h.example"));
}

// One call of the bus itself; nothing when it fails.
GVariant* callBus(const char* method, GVariant* parameters, const char* replyType) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return nullptr;
  // A reply of another type than `replyType` counts as a failure, so callers can unpack a reply
  // without checking its type. They own it and must unref it. The -1 stands for the default
  // timeout.
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                                  parameters, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  g_object_unref(bus);
  return reply;
}

// Asks the bus and not the service, because a call to the service itself could make the bus start
// it. A failed call counts as not running.
bool secretServiceRuns() {
  GVariant* reply = callBus("NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), "(b)");
  gboolean owned = false;
  if (reply) g_variant_get(reply, "(b)", &owned);
  if (reply) g_variant_unref(reply);
  return owned;
}

// Polls up to 500 times, 20 ms apart, so it gives up after about 10 seconds.
bool waitForSecretService(bool running) {
  for (int i = 0; i < 500; ++i) {
    if (secretServiceRuns() == running) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Gives 0 when the bus cannot tell. Callers must check for that before they signal the process,
// since kill with 0 reaches the caller's whole process group.
pid_t secretServicePid() {
  GVariant* reply = callBus("GetConnectionUnixProcessID", g_variant_new("(s)", "org.freedesktop.secrets"), "(u)");
  guint32 pid = 0;
  if (reply) g_variant_get(reply, "(u)", &pid);
  if (reply) g_variant_unref(reply);
  return static_cast<pid_t>(pid);
}

// A read keeps its session with the service for later reads; a service that
// restarted since knows nothing of it, and the read must still succeed.
TEST(KeyringStates, AKeyringThatRestartedIsReadAgain) {
  if (::access("/usr/bin/gnome-keyring-daemon", X_OK) != 0) GTEST_SKIP() << "no gnome-keyring";
  runScenario("Restarted", kStartKeyring);
}

VESK_TEST_CHILD(KeyringScenarioRestarted) {
  Keychain::save("kept", "h.example");
  // This read also leaves a session with the first daemon behind, which the restart below makes
  // stale.
  ASSERT_EQ(Keychain::load("h.example"), "kept");

  pid_t daemon = secretServicePid();
  ASSERT_GT(daemon, 0);
  ASSERT_EQ(::kill(daemon, SIGTERM), 0);
  // The old daemon has to give up the name first. Otherwise the later wait for a running service
  // could be met by the one that is just ending.
  ASSERT_TRUE(waitForSecretService(false));
  auto started = runProcess("/bin/sh", {"-c", kStartKeyring});
  ASSERT_EQ(started.status, 0) << started.output;
  ASSERT_TRUE(waitForSecretService(true));

  // The first read has to get past the stale session; the second shows that the reads after it
  // work too.
  EXPECT_EQ(Keychain::load("h.example"), "kept");
  EXPECT_EQ(Keychain::load("h.example"), "kept");
}

// A Secret Service that never answers: owns the service's name and keeps every
// OpenSession and SearchItems call waiting, on a thread and main context of its own.
class SilentSecretService {
 public:
  // Returns only once the bus has granted or refused the name, so a test can ask owned() straight
  // away. The thread starts in the body, when the mutex, the condition variable and the flags
  // already exist.
  SilentSecretService() {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return owned_ || failed_; });
  }
  ~SilentSecretService() {
    // Ends the loop in run(), which then cleans up on its own thread; the join waits for that
    // before the members go away.
    if (loop_) g_main_loop_quit(loop_);
    thread_.join();
  }
  bool owned() const { return owned_; }

 private:
  void run() {
    GMainContext* context = g_main_context_new();
    // GDBus delivers calls and name events to the context that is the thread's default when the
    // object is registered. With its own context, this thread takes calls while the test's thread
    // is blocked in the keychain.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, false);
    // Only the methods listed here reach the handler below; GDBus itself answers calls to others
    // with an error.
    static const char* xml =
        "<node><interface name='org.freedesktop.Secret.Service'><method name='OpenSession'>"
        "<arg type='s' direction='in'/><arg type='v' direction='in'/>"
        "<arg type='v' direction='out'/><arg type='o' direction='out'/></method>"
        "<method name='SearchItems'><arg type='a{ss}' direction='in'/>"
        "<arg type='ao' direction='out'/><arg type='ao' direction='out'/></method></interface></node>";
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
           GDBusMethodInvocation* invocation, gpointer self) {
          // Never answered: the caller must give up by itself.
          static_cast<SilentSecretService*>(self)->pending_.push_back(invocation);
        },
        nullptr,
        nullptr,
        {}};
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // Registered before the name is asked for, so a client that sees the name also finds the
    // object.
    bool ok = bus && g_dbus_connection_register_object(bus, "/org/freedesktop/secrets", info->interfaces[0], &vtable,
                                                       this, nullptr, nullptr) > 0;
    guint owner = 0;
    if (ok) {
      // The first callback runs when the name is acquired, the second when it is lost or refused.
      // Both are delivered by the loop below, which the constructor is waiting for at that point.
      owner = g_bus_own_name_on_connection(
          bus, "org.freedesktop.secrets", G_BUS_NAME_OWNER_FLAGS_NONE,
          [](GDBusConnection*, const char*, gpointer self) { static_cast<SilentSecretService*>(self)->signal(true); },
          [](GDBusConnection*, const char*, gpointer self) { static_cast<SilentSecretService*>(self)->signal(false); },
          this, nullptr);
    } else {
      signal(false);
    }
    // Runs after a failure too, so the destructor can stop the thread in the same way in both
    // cases.
    g_main_loop_run(loop_);
    if (owner) g_bus_unown_name(owner);
    // The handler kept the reference to each unanswered call, and this releases them without a
    // reply.
    for (auto* invocation : pending_) g_object_unref(invocation);
    g_dbus_node_info_unref(info);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }
  // Sets the flag under the lock that the constructor's wait uses, so the wake-up cannot fall
  // between its check and its sleep.
  void signal(bool owned) {
    std::lock_guard lock(mutex_);
    (owned ? owned_ : failed_) = true;
    ready_.notify_all();
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::vector<GDBusMethodInvocation*> pending_;
  std::mutex mutex_;
  std::condition_variable ready_;
  // Two flags, so that the constructor's wait also ends when the name could not be had.
  bool owned_ = false, failed_ = false;
};

// The set-up is the shell's no-op, so no keyring is started and the name is free for the silent
// service to take.
TEST(KeyringStates, AServiceThatNeverAnswersIsRefusedInTime) { runScenario("Silent", ":"); }

VESK_TEST_CHILD(KeyringScenarioSilent) {
  SilentSecretService silent;
  ASSERT_TRUE(silent.owned());
  // Shortens the wait, so that both refused calls fit well within the bounds checked below.
  testing_only::setKeychainCallLimit(std::chrono::milliseconds(300));
  auto start = std::chrono::steady_clock::now();
  std::string text;
  EXPECT_EQ(statusOf([] { Keychain::save("t", "h.example"); }, &text), errSecNotAvailable);
  EXPECT_EQ(text,
            "Keychain: couldn't keep the token: No keychain is available. You may need to restart your computer.");
  EXPECT_EQ(statusOf([] { (void)Keychain::load("h.example"); }), errSecNotAvailable);
  auto waited = std::chrono::steady_clock::now() - start;
  // A save and a load that each wait out the 300 ms take at least 600 ms together. A shorter time
  // would mean that one failed for another reason. The upper bound of 5 seconds shows that the
  // shortened limit was the one in force.
  EXPECT_GE(waited, std::chrono::milliseconds(600)) << "the calls did not wait for the service at all";
  EXPECT_LT(waited, std::chrono::seconds(5));
  testing_only::setKeychainCallLimit(std::chrono::seconds(10));
}

}  // namespace
}  // namespace vesk
