#include "foundation/keychain.hpp"

#include <gtest/gtest.h>

#include "base/errors.hpp"
#include "base/keychain_backend.hpp"
#include "testing/memory_keychain.hpp"

namespace vesk {
namespace {

using testing_only::MemoryKeychain;

class KeychainStore : public testing::Test {
 protected:
  testing_only::ScopedMemoryKeychain keychain = testing_only::useMemoryKeychain();
  MemoryKeychain& store = keychain.store();
};

TEST_F(KeychainStore, ANewItemCarriesTheLabelAndTheServicesDescription) {
  Keychain::save("w1", "h.example");
  EXPECT_EQ(store.item(KEYCHAIN_SERVICE, "h.example"),
            (MemoryKeychain::Item{"Vesk: this Mac's server token", "worker token", "w1"}));
  Keychain::save("d1", "h.example", DEVICE_SERVICE, "Vesk: this Mac's sign-in");
  EXPECT_EQ(store.item(DEVICE_SERVICE, "h.example"),
            (MemoryKeychain::Item{"Vesk: this Mac's sign-in", "device token", "d1"}));
  // Only the worker's service exactly is the worker token.
  Keychain::save("o", "h.example", "ai.zyv.vesk-mac.worker2");
  EXPECT_EQ(store.item("ai.zyv.vesk-mac.worker2", "h.example")->description, "device token");
  EXPECT_EQ(store.count(), 3u);
}

TEST_F(KeychainStore, SavingAgainUpdatesTheDataInPlace) {
  Keychain::save("first", "h", DEVICE_SERVICE, "Vesk: this Mac's sign-in");
  Keychain::save("second", "h", DEVICE_SERVICE, "another label");
  EXPECT_EQ(Keychain::load("h", DEVICE_SERVICE), "second");
  EXPECT_EQ(store.item(DEVICE_SERVICE, "h"),
            (MemoryKeychain::Item{"Vesk: this Mac's sign-in", "device token", "second"}));
  EXPECT_EQ(store.count(), 1u);
}

TEST_F(KeychainStore, ItemsAreToldApartByServiceAndAccount) {
  Keychain::save("a", "h:1");
  Keychain::save("b", "h:2");
  Keychain::save("c", "h:1", DEVICE_SERVICE);
  EXPECT_EQ(Keychain::load("h:1"), "a");
  EXPECT_EQ(Keychain::load("h:2"), "b");
  EXPECT_EQ(Keychain::load("h:1", DEVICE_SERVICE), "c");
  Keychain::remove("h:1");
  EXPECT_FALSE(Keychain::load("h:1"));
  EXPECT_EQ(Keychain::load("h:1", DEVICE_SERVICE), "c");
}

TEST_F(KeychainStore, AMissingItemLoadsAsNothingAndRemovingIsSilent) {
  EXPECT_FALSE(Keychain::load("nobody"));
  Keychain::save("t", "h");
  Keychain::remove("h");
  EXPECT_FALSE(Keychain::load("h"));
  EXPECT_NO_THROW(Keychain::remove("h"));
  store.failWith(errSecInteractionNotAllowed);
  EXPECT_NO_THROW(Keychain::remove("h"));
}

TEST_F(KeychainStore, DataThatIsNotUTF8LoadsAsNothing) {
  Keychain::save(std::string("\xff\xfe", 2), "h");
  EXPECT_FALSE(Keychain::load("h"));
  Keychain::save("", "empty");
  EXPECT_EQ(Keychain::load("empty"), "");
}

std::string failureText(const std::function<void()>& action, std::int32_t* status = nullptr,
                        std::string* what = nullptr) {
  try {
    action();
  } catch (const Keychain::Failure& failure) {
    if (status) *status = failure.status;
    if (what) *what = failure.what;
    EXPECT_EQ(say(failure), failure.description());
    return failure.description();
  }
  return "<no failure>";
}

TEST_F(KeychainStore, RefusalsDescribeWhatFailedAndTheSystemsMessage) {
  struct Case {
    std::int32_t status;
    bool saving;
    const char* text;
  } cases[] = {
      {errSecInteractionNotAllowed, true, "Keychain: couldn't keep the token: User interaction is not allowed."},
      {errSecNotAvailable, false,
       "Keychain: couldn't read the token: No keychain is available. You may need to restart your computer."},
      {errSecDuplicateItem, true,
       "Keychain: couldn't keep the token: The specified item already exists in the keychain."},
      {errSecNoDefaultKeychain, true, "Keychain: couldn't keep the token: A default keychain could not be found."},
      {errSecAuthFailed, false,
       "Keychain: couldn't read the token: The user name or passphrase you entered is not correct."},
      {-1, false, "Keychain: couldn't read the token: error -1"},
      {12345, true, "Keychain: couldn't keep the token: error 12345"},
      {-2147483647 - 1, false, "Keychain: couldn't read the token: error -2147483648"},
  };
  for (const auto& c : cases) {
    store.failWith(c.status);
    std::int32_t status = 0;
    std::string what;
    auto text = failureText([&] { c.saving ? Keychain::save("t", "h") : (void)Keychain::load("h"); }, &status, &what);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(what, c.saving ? "keep the token" : "read the token");
  }
  // A direct Failure, as the connection phase may see one.
  EXPECT_EQ(Keychain::Failure(-99999, "read the token").description(),
            "Keychain: couldn't read the token: error -99999");
}

TEST_F(KeychainStore, AnAnswerWithoutDataIsAFailure) {
  Keychain::save("t", "h");
  store.giveNoData(true);
  std::int32_t status = -1;
  EXPECT_EQ(failureText([] { (void)Keychain::load("h"); }, &status), "Keychain: couldn't read the token: No error.");
  EXPECT_EQ(status, 0);
}

TEST_F(KeychainStore, TheBaseQueryNamesServiceAndAccount) {
  EXPECT_EQ(Keychain::base("h:1", DEVICE_SERVICE), (Keychain::Query{DEVICE_SERVICE, "h:1"}));
}

TEST(KeychainAccount, IsTheAddressWithoutItsScheme) {
  struct Case {
    const char* server;
    const char* account;
  } cases[] = {
      {"https://h.example", "h.example"},
      {"http://127.0.0.1:8787", "127.0.0.1:8787"},
      {"http://[::1]:8787", "[::1]:8787"},
      {"h.example", "h.example"},
      {"", ""},
      {"HTTPS://h", "HTTPS://h"},
      {"https://http://x", "x"},
      {"xhttps://yhttp://z", "xyz"},
      {"hthttps://tp://q", "q"},
  };
  for (const auto& c : cases) EXPECT_EQ(keychainAccount(c.server), c.account) << c.server;
}

TEST(KeychainMessages, KnownCodesHaveTheSystemsSentenceOthersNone) {
  EXPECT_EQ(keychainErrorMessage(errSecItemNotFound), "The specified item could not be found in the keychain.");
  EXPECT_EQ(keychainErrorMessage(errSecSuccess), "No error.");
  EXPECT_FALSE(keychainErrorMessage(-424242));
}

TEST(KeychainSeam, TheMemoryStoreIsInPlaceOnlyForItsScope) {
  {
    auto outer = testing_only::useMemoryKeychain();
    Keychain::save("outer", "h");
    {
      auto inner = testing_only::useMemoryKeychain();
      EXPECT_FALSE(Keychain::load("h"));
    }
    EXPECT_EQ(Keychain::load("h"), "outer");
  }
}

}  // namespace
}  // namespace vesk
