/*
 * Checks how the State and Account records live as JSON files under a scratch home, and how an
 * Account finds its token in the keychain. Tests write through save, or lay down raw bytes with
 * put, then read back with load, where an empty optional means no usable record. Others disturb
 * the writing itself with a size limit, leftover temporaries, killed writers or a folder in the
 * file's place, and check both the record and the names left in its folder. The Records fixture
 * gives each test its own home, while the token tests use a memory keychain instead.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/atomic_file.hpp"
#include "base/errors.hpp"
#include "base/keychain_backend.hpp"
#include "base/regular_file.hpp"
#include "foundation/account.hpp"
#include "foundation/constants.hpp"
#include "foundation/keychain.hpp"
#include "foundation/state.hpp"
#include "support/hostile_file.hpp"
#include "support/scratch_home.hpp"
#include "testing/memory_keychain.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// Writes the bytes as they are, past save and its encoding, so a test can plant malformed records.
// The stream is a temporary that closes at the end of its statement, so the file is complete when
// put returns.
void put(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// When readFile has nothing to give, the marker text makes the comparison fail with a readable
// message instead of dereferencing an empty optional.
std::string contents(const fs::path& file) { return readFile(file).value_or("<missing>"); }

class Records : public testing::Test {
 protected:
  // Declared before paths, which is built from home.path(): members are initialised in the order
  // of their declaration.
  test::ScratchHome home;
  Paths paths{home.path()};
};

TEST_F(Records, AStateWithOnlyAServerIsWrittenAsThatOneMember) {
  State state{"https://h.example", std::nullopt, std::nullopt, std::nullopt};
  state.save(paths);
  // Absent members are left out, not written as null, and the file ends with a newline.
  EXPECT_EQ(contents(paths.stateFile()), "{\n  \"server\": \"https://h.example\"\n}\n");
  EXPECT_EQ(State::load(paths), state);
}

TEST_F(Records, FilesArePrettyPrintedWithSortedKeys) {
  // The fractions .25 and .5 used here are exact in binary, so the expected text does not hang on
  // how a double is rounded for printing.
  State{"https://h", "desk", 1700000000.25, "o"}.save(paths);
  EXPECT_EQ(contents(paths.stateFile()),
            "{\n  \"name\": \"desk\",\n  \"owner\": \"o\",\n  \"pairedAt\": 1700000000.25,\n  \"server\": "
            "\"https://h\"\n}\n");
  Account{"https://h", "dev-1", "Ann", 1700000001.5}.save(paths);
  EXPECT_EQ(contents(Account::file(paths)),
            "{\n  \"deviceID\": \"dev-1\",\n  \"name\": \"Ann\",\n  \"server\": \"https://h\",\n  \"signedInAt\": "
            "1700000001.5\n}\n");
  EXPECT_EQ(Account::file(paths), paths.appSupport() / "account.json");
}

TEST_F(Records, EveryFieldRoundTrips) {
  // The values are awkward on purpose: an IPv6 host in brackets, a name with a non-ASCII letter,
  // the line separator U+2028, a quote and a backslash, and a number small enough to need an
  // exponent.
  State state{"http://[::1]:8787", "n \u00e9\u2028\"\\", 1.0e-7, "me"};
  state.save(paths);
  EXPECT_EQ(State::load(paths), state);
  Account account{"https://h:1", "d", std::nullopt, -3.5};
  account.save(paths);
  EXPECT_EQ(Account::load(paths), account);
}

TEST_F(Records, SavingCreatesTheFoldersAndReplacesTheOldRecord) {
  // Shows that the folders come from save and not from the fixture.
  ASSERT_FALSE(fs::exists(home.path() / "Library"));
  State{"https://a", "one", std::nullopt, std::nullopt}.save(paths);
  EXPECT_TRUE(fs::is_directory(paths.appSupport()));
  State{"https://b", std::nullopt, std::nullopt, std::nullopt}.save(paths);
  EXPECT_EQ(State::load(paths)->server, "https://b");
  // A save replaces the whole record and merges nothing: the name "one" from the first save is
  // gone after a second one without a name.
  EXPECT_FALSE(State::load(paths)->name);
  // Nothing but the two records is left behind in the folder.
  Account{"https://b", "d", std::nullopt, 1}.save(paths);
  std::size_t files = 0;
  for ([[maybe_unused]] auto& entry : fs::directory_iterator(paths.appSupport())) ++files;
  EXPECT_EQ(files, 2u);
}

TEST_F(Records, ASaveThatCannotMakeTheFolderThrowsTheSystemsError) {
  // A plain file stands where a folder is needed, which stops root as well, unlike a missing
  // permission.
  put(home.path() / "Library" / "Application Support", "a file where the folder should be");
  State state{"https://h", std::nullopt, std::nullopt, std::nullopt};
  EXPECT_THROW(state.save(paths), SystemError);
  EXPECT_THROW((Account{"https://h", "d", std::nullopt, 1}.save(paths)), SystemError);
  EXPECT_EQ(contents(home.path() / "Library" / "Application Support"), "a file where the folder should be");
}

// Root may write anywhere, so the failure comes from a file-size limit instead of
// a permission.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Writing past the limit raises SIGXFSZ, whose default action ends the process. With the
    // signal ignored the write fails with EFBIG instead, an error that save can report.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit is lowered. The hard one stays, so the destructor may raise the soft
    // limit again without privileges.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit goes back first and the signal handler second, so the signal is still ignored for as
  // long as the low limit holds.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit saved_{};
  void (*previousHandler_)(int) = nullptr;
};

TEST_F(Records, AFailedWriteLeavesTheOldFileAsItWas) {
  State old{"https://old", std::nullopt, std::nullopt, std::nullopt};
  old.save(paths);
  Account oldAccount{"https://old", "d", std::nullopt, 1};
  oldAccount.save(paths);
  std::string before = contents(paths.stateFile());
  std::string accountBefore = contents(Account::file(paths));
  {
    // Eight bytes is less than either record. The limit holds for the whole process, so the block
    // ends right after the two saves.
    FileSizeLimit limit(8);
    EXPECT_THROW((State{"https://new", std::string(100, 'n'), 1, std::nullopt}.save(paths)), SystemError);
    EXPECT_THROW((Account{"https://new", std::string(100, 'd'), std::nullopt, 2}.save(paths)), SystemError);
  }
  EXPECT_EQ(contents(paths.stateFile()), before);
  EXPECT_EQ(contents(Account::file(paths)), accountBefore);
  EXPECT_EQ(State::load(paths), old);
  std::size_t files = 0;
  for ([[maybe_unused]] auto& entry : fs::directory_iterator(paths.appSupport())) ++files;
  EXPECT_EQ(files, 2u) << "a temporary file was left behind";
}

TEST_F(Records, NullOrMissingOptionalsReadAsAbsentAndExtraMembersAreIgnored) {
  put(paths.stateFile(), R"({"server": "https://h", "name": null, "pairedAt": null, "owner": null, "x": [1, {}]})");
  EXPECT_EQ(State::load(paths), (State{"https://h", std::nullopt, std::nullopt, std::nullopt}));
  // A whole number is accepted for a time: 17 reads as 17.0.
  put(paths.stateFile(), R"({"extra": true, "server": "https://h", "pairedAt": 17})");
  EXPECT_EQ(State::load(paths), (State{"https://h", std::nullopt, 17.0, std::nullopt}));
  // White space around the object is allowed, though other trailing text is not, as the next test
  // shows.
  put(Account::file(paths), R"(  {"signedInAt": 5, "name": null, "deviceID": "d", "server": "s", "more": "x"}  )");
  EXPECT_EQ(Account::load(paths), (Account{"s", "d", std::nullopt, 5}));
}

TEST_F(Records, AFileOfTheWrongShapeReadsAsNoRecord) {
  // In turn: broken syntax, JSON that is no object, a server that is missing or no string,
  // optional members of the wrong type, a number too large for a double, invalid UTF-8 and a lone
  // surrogate. One bad optional member spoils the whole record: "name": 5 gives no State, while
  // "name": null only leaves the name absent.
  const char* badStates[] = {
      "",
      " ",
      "not json",
      "{",
      "{\"server\": \"https://h\"",
      "{\"server\": \"https://h\"} trailing",
      "null",
      "[]",
      "\"https://h\"",
      "{}",
      "{\"name\": \"n\"}",
      "{\"server\": null}",
      "{\"server\": 1}",
      "{\"server\": [\"https://h\"]}",
      "{\"server\": \"https://h\", \"name\": 5}",
      "{\"server\": \"https://h\", \"pairedAt\": \"1700000000\"}",
      "{\"server\": \"https://h\", \"pairedAt\": true}",
      "{\"server\": \"https://h\", \"owner\": {}}",
      "{\"server\": \"https://h\", \"pairedAt\": 1e400}",
      "{\"server\": \"\xff\xfe\"}",
      "{\"server\": \"a\\ud800\"}",
  };
  for (const char* bytes : badStates) {
    put(paths.stateFile(), bytes);
    EXPECT_FALSE(State::load(paths)) << bytes;
    // Decoding the same bytes directly shows that the refusal comes from the content and not from
    // reading the file.
    EXPECT_FALSE(State::decode(bytes)) << bytes;
  }
  // The length has to be given: from the pointer alone the string would stop at the NUL after 13
  // bytes, and the test would only see one more cut-off object. The same goes for the const char*
  // table above, which can't hold this case.
  put(paths.stateFile(), std::string("{\"server\": \"h\0\"}", 16));  // a raw NUL in a string
  EXPECT_FALSE(State::load(paths));

  // An Account needs server, deviceID and signedInAt, and null does not stand in for any of them.
  // Only name may be absent.
  const char* badAccounts[] = {
      "{\"deviceID\": \"d\", \"signedInAt\": 1}",
      "{\"server\": \"s\", \"signedInAt\": 1}",
      "{\"server\": \"s\", \"deviceID\": \"d\"}",
      "{\"server\": \"s\", \"deviceID\": \"d\", \"signedInAt\": null}",
      "{\"server\": \"s\", \"deviceID\": \"d\", \"signedInAt\": \"1\"}",
      "{\"server\": \"s\", \"deviceID\": 7, \"signedInAt\": 1}",
      "{\"server\": \"s\", \"deviceID\": null, \"signedInAt\": 1}",
      "{\"server\": \"s\", \"deviceID\": \"d\", \"signedInAt\": 1, \"name\": false}",
      "[{\"server\": \"s\", \"deviceID\": \"d\", \"signedInAt\": 1}]",
  };
  for (const char* bytes : badAccounts) {
    put(Account::file(paths), bytes);
    EXPECT_FALSE(Account::load(paths)) << bytes;
  }
}

TEST_F(Records, WhatIsNotAPlainFileReadsAsNoRecord) {
  // No file exists yet, so these two cover the missing record.
  EXPECT_FALSE(State::load(paths));
  EXPECT_FALSE(Account::load(paths));
  for (const test::HostileFile& hostile : test::hostileFiles()) {
    // The time bound catches a load that blocks on such a file instead of giving up at once.
    auto started = std::chrono::steady_clock::now();
    hostile.make(paths.stateFile());
    hostile.make(Account::file(paths));
    EXPECT_FALSE(State::load(paths)) << hostile.name;
    EXPECT_FALSE(Account::load(paths)) << hostile.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << hostile.name;
  }
  // A link is never followed, even to a good record.
  State{"https://h", std::nullopt, std::nullopt, std::nullopt}.save(paths);
  // The good record is moved, not rewritten, so the link is the only thing that can make this load
  // fail.
  fs::path elsewhere = home.path() / "elsewhere.json";
  fs::rename(paths.stateFile(), elsewhere);
  fs::create_symlink(elsewhere, paths.stateFile());
  EXPECT_FALSE(State::load(paths));
}

// The temporaries a writer killed midway would have left: "." + the name + "." and six letters.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // Directory order is unspecified; sorting lets callers compare with a fixed list, in which names
  // with a leading dot come first.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(Records, AWriteSweepsTheTemporariesOfKilledWritersButNotALiveOnes) {
  State{"https://a", std::nullopt, std::nullopt, std::nullopt}.save(paths);
  put(paths.appSupport() / ".state.json.Ab12Cd", "left by a killed writer");
  // A pipe under a temporary's name must be swept too. A sweep that opened it and waited for the
  // other end would hang here.
  ASSERT_EQ(::mkfifo((paths.appSupport() / ".state.json.pipe00").c_str(), 0644), 0);
  put(paths.appSupport() / ".state.json.Live00", "a writer at work");
  put(paths.appSupport() / ".account.json.Ab12Cd", "another file's, swept by its own writes");
  put(paths.appSupport() / ".state.json.longer-name", "not a temporary of ours");
  // An exclusive flock marks the temporary as in use. The lock belongs to this open file, not to
  // the process, so a sweep that opens the file anew meets the lock even though it runs in the
  // same process.
  int live = ::open((paths.appSupport() / ".state.json.Live00").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);

  State{"https://b", std::nullopt, std::nullopt, std::nullopt}.save(paths);
  EXPECT_EQ(namesIn(paths.appSupport()), (std::vector<std::string>{".account.json.Ab12Cd", ".state.json.Live00",
                                                                   ".state.json.longer-name", "state.json"}));
  ::close(live);
  // Closing the only descriptor released the lock, so this save may take .state.json.Live00 as
  // well.
  State{"https://c", std::nullopt, std::nullopt, std::nullopt}.save(paths);
  EXPECT_EQ(namesIn(paths.appSupport()),
            (std::vector<std::string>{".account.json.Ab12Cd", ".state.json.longer-name", "state.json"}));
  EXPECT_EQ(State::load(paths)->server, "https://c");
}

// With unnamed temporaries, and with named ones as where the file system has none.
class KilledWriters : public Records, public testing::WithParamInterface<bool> {
 protected:
  // Lives as long as the fixture, so the choice is already in force when the test forks, and the
  // child inherits it.
  testing_only::ScopedNamedTemporaries temporaries{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Temporaries, KilledWriters, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Named" : "Unnamed"; });

TEST_P(KilledWriters, LeaveNothingForGood) {
  State{"https://old", std::nullopt, std::nullopt, std::nullopt}.save(paths);
  // Four mebibytes make each write long enough for a kill to land in the middle of it. The delay
  // before the kill grows from 1 ms in the first round to 14.3 ms in the last, to hit different
  // moments.
  const std::string big(4 << 20, 'n');
  for (int round = 0; round < 20; ++round) {
    pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      // The loop has no end of its own: the child writes until the parent kills it, and does not
      // run on into the checks below.
      for (;;) writeFileAtomically(paths.stateFile(), big);
    }
    ::usleep(static_cast<useconds_t>(1000 + round * 700));
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
  }
  // Each writer has been waited for, so a lock it held is gone and this save can clear whatever it
  // left.
  State{"https://new", std::nullopt, std::nullopt, std::nullopt}.save(paths);
  EXPECT_EQ(namesIn(paths.appSupport()), std::vector<std::string>{"state.json"});
  EXPECT_EQ(State::load(paths)->server, "https://new");
}

TEST_F(Records, AFailedWriteNamesTheStepAndItsOwnError) {
  // The folder is not empty and sits under the record's own name, so everything up to the final
  // rename can succeed and only that step fails.
  fs::create_directories(paths.stateFile() / "inside");
  try {
    State{"https://h", std::nullopt, std::nullopt, std::nullopt}.save(paths);
    ADD_FAILURE() << "a folder in the file's place was replaced";
  } catch (const SystemError& error) {
    // The error must be the one from the rename, not one from the tidying that follows it.
    EXPECT_EQ(error.err, EISDIR);
    EXPECT_EQ(error.description(),
              "couldn't write " + paths.stateFile().string() + " (rename into place): " + std::strerror(EISDIR));
  }
  EXPECT_EQ(namesIn(paths.appSupport()), std::vector<std::string>{"state.json"});
  EXPECT_TRUE(fs::is_directory(paths.stateFile() / "inside"));
}

TEST_F(Records, AFileWithinTheBoundIsReadWholeAndABiggerOneIsNoRecord) {
  const std::string prefix = "{\"server\": \"https://h\", \"name\": \"";
  // The 2 leaves room for the closing quote and brace, which makes the file exactly
  // HOME_FILE_LIMIT bytes long.
  std::string name(HOME_FILE_LIMIT - prefix.size() - 2, 'n');
  put(paths.stateFile(), prefix + name + "\"}");
  ASSERT_EQ(fs::file_size(paths.stateFile()), HOME_FILE_LIMIT);
  auto state = State::load(paths);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->name, name);
  put(paths.stateFile(), prefix + name + "n\"}");
  EXPECT_FALSE(State::load(paths)) << "one byte past the bound";
  // A parser that recursed once per bracket could run out of stack on 100000 levels. The member is
  // unknown, so it is skipped and the record still loads.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  put(paths.stateFile(), "{\"deep\": " + deep + ", \"server\": \"https://h\"}");
  EXPECT_EQ(State::load(paths), (State{"https://h", std::nullopt, std::nullopt, std::nullopt}));
  // The server has been read by the time the text breaks off, yet half a document still counts as
  // no record.
  put(paths.stateFile(), "{\"server\": \"https://h\", \"deep\": " + std::string(100000, '['));
  EXPECT_FALSE(State::load(paths));
}

TEST_F(Records, RemovingNeverFails) {
  // Neither file exists at this point, and removing what is not there is no error.
  EXPECT_NO_THROW(State::remove(paths));
  EXPECT_NO_THROW(Account::remove(paths));
  State{"https://h", std::nullopt, std::nullopt, std::nullopt}.save(paths);
  Account{"https://h", "d", std::nullopt, 1}.save(paths);
  State::remove(paths);
  EXPECT_FALSE(fs::exists(paths.stateFile()));
  EXPECT_TRUE(fs::exists(Account::file(paths)));
  Account::remove(paths);
  EXPECT_FALSE(fs::exists(Account::file(paths)));
}

TEST_F(Records, EqualityIsFieldByField) {
  State a{"s", std::nullopt, 1.0, std::nullopt};
  EXPECT_EQ(a, (State{"s", std::nullopt, 1.0, std::nullopt}));
  // An empty name and an absent one are different values.
  EXPECT_NE(a, (State{"s", "", 1.0, std::nullopt}));
  EXPECT_NE(a, (State{"s", std::nullopt, std::nullopt, std::nullopt}));
  Account b{"s", "d", std::nullopt, 2};
  EXPECT_EQ(b, (Account{"s", "d", std::nullopt, 2.0}));
  EXPECT_NE(b, (Account{"s", "e", std::nullopt, 2}));
}

TEST(AccountToken, ComesFromTheDeviceItemOfTheServersAccount) {
  auto keychain = testing_only::useMemoryKeychain();
  Account account{"https://h.example:8443", "d", std::nullopt, 1};
  EXPECT_FALSE(account.token());
  Keychain::save("device-token", "h.example:8443", DEVICE_SERVICE, "Vesk: this Mac's sign-in");
  EXPECT_EQ(account.token(), "device-token");
  // The worker token of the same server is another item.
  Keychain::save("worker-token", "h.example:8443");
  EXPECT_EQ(account.token(), "device-token");

  Account local{"http://127.0.0.1:8787", "d", std::nullopt, 1};
  EXPECT_FALSE(local.token());
  Keychain::save("local-token", keychainAccount("http://127.0.0.1:8787"), DEVICE_SERVICE);
  EXPECT_EQ(local.token(), "local-token");
}

TEST(AccountToken, ARefusingKeychainReadsAsNoToken) {
  auto keychain = testing_only::useMemoryKeychain();
  Keychain::save("t", "h", DEVICE_SERVICE);
  Account account{"https://h", "d", std::nullopt, 1};
  // The token saved above exists, so an empty result can only come from the refusal, which token()
  // turns into "no token" instead of throwing.
  keychain.store().failWith(errSecInteractionNotAllowed);
  EXPECT_FALSE(account.token());
  keychain.store().failWith(std::nullopt);
  // The second way to get nothing: the lookup no longer fails but brings no data.
  keychain.store().giveNoData(true);
  EXPECT_FALSE(account.token());
}

}  // namespace
}  // namespace vesk
