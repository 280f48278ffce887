#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace vesk::test {

using FakeHeaders = std::vector<std::pair<std::string, std::string>>;

// One request as the fake received it.
struct RecordedRequest {
  std::string method;
  std::string path;                  // raw, as sent: percent escapes kept, no query
  std::optional<std::string> query;  // raw, without the "?"; absent without one
  FakeHeaders headers;               // as received (names in the client's case)
  std::string body;

  std::optional<std::string> header(std::string_view name) const;  // the first, any case
  std::size_t headerCount(std::string_view name) const;
  // The query's items, percent-decoded ("+" stays "+"); the first of that name.
  std::optional<std::string> queryItem(std::string_view name) const;
  nlohmann::json json() const;  // the body parsed; null when it isn't JSON
};

// A scripted answer.
struct Answer {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";  // empty: no Content-Type
  FakeHeaders headers;
  // Waits this long before answering; with `hold`, waits until release() too,
  // whichever comes first. The server's shutdown ends every wait.
  std::chrono::milliseconds delay{0};
  bool hold = false;

  static Answer json(const nlohmann::json& body, int status = 200);
  static Answer error(int status, const std::string& message);  // {"error": message}
  static Answer text(int status, std::string body, std::string contentType = "text/plain");
  static Answer redirect(int status, std::string location);
  Answer& withHeader(std::string name, std::string value);
  Answer& withDelay(std::chrono::milliseconds wait);
  Answer& held();
};

// One file of a tar archive (see FakeServer::tarGz).
struct TarEntry {
  std::string path;
  std::string content;
  char type = '0';  // '0' file, '5' folder, '2' symbolic link, '1' hard link
  std::string link;
  unsigned mode = 0644;
};

// The service's HTTP API, faked on 127.0.0.1 for tests and for trying the
// command line by hand. Every request is recorded. Scripted answers win over the
// built-in service, which plays every endpoint the application calls:
//
//   device sign-in   POST /api/pair/start, GET /api/pair/P?secret=S&wait=N (a long
//                    poll held until the sign-in is approved, at most `wait` s and
//                    the hold limit), POST /api/pair/P/claim, and the page
//                    GET /pair?pair=P&code=C, which redirects to
//                    vesk://paired?pair=P&grant=G (its body is that address too).
//                    By default the claim approves the sign-in (Approval::afterClaim).
//   devices          POST /api/auth/device (trade), DELETE /api/devices/ID
//   worker pairing   POST /api/worker/pair/start, the page GET /pair/worker?pair=P
//                    (redirects to vesk-server://paired?pair=P&grant=G),
//                    POST /api/worker/pair/P/claim, POST /api/worker/pair/device
//   worker           GET and DELETE /api/worker/self
//   application      GET /api/mac-app, GET /api/worker/bundle.tar.gz, and any
//                    file given to serve() (such as the update's download path).
//   web application  GET / (the window loads /?app=mac) and its pages, see
//                    fake_web_app.hpp.
//
// Device tokens begin with the device-token prefix ("vdt1." unless set), worker
// tokens with "vwt1.". Ids and secrets are plain letters, digits and "-".
class FakeServer {
 public:
  static constexpr const char* DEFAULT_DEVICE_TOKEN_PREFIX = "vdt1.";
  static constexpr const char* WORKER_TOKEN_PREFIX = "vwt1.";

  enum class Approval {
    afterClaim,  // the browser's claim approves it (the real service's way)
    atOnce,      // the first poll answers approved, no claim needed
    never,       // polls stay pending
  };

  // Port 0 picks a free port. Throws std::runtime_error when it can't listen.
  explicit FakeServer(int port = 0);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  std::string base() const;  // "http://127.0.0.1:PORT"
  int port() const { return port_; }

  // Scripting. A pattern is a raw path where "*" stands for one path segment
  // ("/api/pair/*/claim"). once() answers the next matching request only (in the
  // order given, before anything else); on() answers every one until cleared,
  // the latest matching script first.
  using Handler = std::function<Answer(const RecordedRequest&)>;
  void once(const std::string& method, const std::string& pattern, Answer answer);
  void on(const std::string& method, const std::string& pattern, Answer answer);
  void on(const std::string& method, const std::string& pattern, Handler handler);
  void clearScripts();

  // Files served for GET (and HEAD) at an exact path.
  void serve(const std::string& path, std::string bytes, std::string contentType = "application/octet-stream");

  // Records.
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requestsTo(const std::string& method, const std::string& pattern) const;
  std::optional<RecordedRequest> last(const std::string& method, const std::string& pattern) const;
  std::size_t count(const std::string& method, const std::string& pattern) const;
  void clearRequests();
  // Waits (real time) until that many matching requests have arrived.
  bool waitFor(const std::string& method, const std::string& pattern, std::size_t n = 1,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  // Held answers and long polls.
  void release();               // ends every wait now; later requests wait again
  std::size_t holding() const;  // how many requests are waiting right now
  bool waitForHolding(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  // The built-in device sign-in.
  void setApproval(Approval approval);
  void setSignInSupported(bool supported);  // false: the start answer has no "signin"
  void setDeviceTokenPrefix(std::string prefix);
  void setLongPollHold(std::chrono::milliseconds limit);  // the most a poll is held; 25 s by default
  void setAccountName(std::optional<std::string> name);   // "name" of the approved answer
  std::optional<std::string> lastSignInPair() const;
  std::string grantFor(const std::string& pair) const;  // empty for an unknown pair
  void approve(const std::string& pair);                // approves a sign-in now
  void forget(const std::string& pair);                 // the sign-in is gone (polls get 404)

  // Devices: a device token and id as an approved sign-in would leave them.
  struct Device {
    std::string id, token;
  };
  Device addDevice();
  bool knowsDevice(const std::string& token) const;

  // The built-in worker pairing.
  void setWorkerName(std::string name);  // the name given to a paired worker; "test-mac"
  void setMayHaveServers(bool may);      // false: pairing with the device token answers 403
  void setConnected(bool connected);     // "connected" of the worker status
  void setOwner(std::optional<std::string> owner, std::optional<std::string> ownerName);
  std::optional<std::string> lastWorkerPair() const;
  std::string workerGrantFor(const std::string& pair) const;
  std::string addWorker(const std::string& name);  // its worker token
  bool knowsWorker(const std::string& token) const;

  // The application's answers.
  void setMacApp(nlohmann::json info);  // the answer of GET /api/mac-app; {"available": false}
  void setBundle(std::string bytes);    // the body of GET /api/worker/bundle.tar.gz

  // A gzip-compressed tar archive of the entries, for code bundles.
  static std::string tarGz(const std::vector<TarEntry>& entries);
  // The default code bundle: scripts/worker.py and assets/README.
  static std::string defaultBundle();

 private:
  struct Script {
    std::string method, pattern;
    Handler handler;
  };
  struct SignIn {
    std::string pair, secret, code, grant;
    bool approved = false;
    std::optional<std::string> token, deviceId;
  };
  struct Pairing {
    std::string pair, secret, grant, machine;
  };
  struct Worker {
    std::string name, token;
  };
  struct File {
    std::string bytes, contentType;
  };

  void handle(const httplib::Request& request, httplib::Response& response);
  Answer answerFor(const RecordedRequest& request);
  std::optional<Handler> scriptFor(const RecordedRequest& request);
  Answer service(const RecordedRequest& request);
  // Waits under the lock until release(), shutdown, `done` or the time limit.
  void wait(std::unique_lock<std::mutex>& lock, std::optional<std::chrono::milliseconds> limit,
            const std::function<bool()>& done);

  Answer startSignIn(const RecordedRequest& request);
  Answer claimSignIn(const RecordedRequest& request, const std::string& pair);
  Answer signInPage(const RecordedRequest& request);
  Answer trade(const RecordedRequest& request);
  Answer removeDevice(const RecordedRequest& request, const std::string& id);
  Answer startPairing(const RecordedRequest& request);
  Answer pairingPage(const RecordedRequest& request);
  Answer claimPairing(const RecordedRequest& request, const std::string& pair);
  Answer pairWithDevice(const RecordedRequest& request);
  Answer workerStatus(const RecordedRequest& request);
  Answer workerLeave(const RecordedRequest& request);
  Answer paired(const std::string& machine);
  Device approveLocked(SignIn& signIn);
  const Device* deviceByToken(const std::string& authorization) const;
  const Worker* workerFor(const RecordedRequest& request) const;

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::uint64_t releases_ = 0;
  std::size_t holding_ = 0;
  std::vector<RecordedRequest> requests_;
  std::vector<Script> once_, on_;
  std::map<std::string, File> files_;
  std::uint64_t counter_ = 0;

  Approval approval_ = Approval::afterClaim;
  bool signInSupported_ = true;
  std::string devicePrefix_ = DEFAULT_DEVICE_TOKEN_PREFIX;
  std::chrono::milliseconds pollHold_ = std::chrono::seconds(25);
  std::optional<std::string> accountName_ = std::string("Test Person");
  std::map<std::string, SignIn> signIns_;
  std::optional<std::string> lastSignIn_;
  std::vector<Device> devices_;

  std::string workerName_ = "test-mac";
  bool mayHaveServers_ = true;
  bool connected_ = true;
  std::optional<std::string> owner_ = std::string("owner-1");
  std::optional<std::string> ownerName_ = std::string("Test Person");
  std::map<std::string, Pairing> pairings_;
  std::optional<std::string> lastPairing_;
  std::vector<Worker> workers_;
  std::set<std::string> machines_;

  nlohmann::json macApp_ = {{"available", false}};
  std::string bundle_ = defaultBundle();
};

// The address the page of a "sign_in" line sends the browser to, as the browser
// would end on it, and a line end: what a person pastes back on standard input.
std::string browserEndsOn(const std::string& signInLine);

}  // namespace vesk::test
