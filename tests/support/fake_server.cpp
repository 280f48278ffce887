#include "support/fake_server.hpp"
#include "support/fake_web_app.hpp"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "base/http.hpp"
#include "base/url.hpp"

namespace vesk::test {
namespace {

using Json = nlohmann::json;

// Folds ASCII letters only, so the result does not depend on the locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Keeps empty segments: "/api/pair/x" gives "", "api", "pair", "x", which is why service() finds
// the id at index 3. A trailing slash adds an empty last segment.
std::vector<std::string> segments(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    auto slash = path.find('/', start);
    out.emplace_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

bool matches(const std::string& pattern, const std::string& path) {
  auto want = segments(pattern);
  auto have = segments(path);
  if (want.size() != have.size()) return false;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i] == "*" ? have[i].empty() : want[i] != have[i]) return false;
  }
  return true;
}

bool methodMatches(const std::string& want, const std::string& have) { return want == "*" || want == have; }

// Text that percentDecode() gives no value for is taken as it stands, so a malformed escape ends
// in an ordinary mismatch further on.
std::string decoded(std::string_view text) { return percentDecode(text).value_or(std::string(text)); }

std::string encoded(std::string_view text) { return percentEncode(text, "-._~"); }

// The server adds the peer's address as headers of its own; they were never sent.
bool isServerHeader(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// The scheme is matched with its case and one space; 7 is the length of "Bearer ". A header with
// nothing after the space gives an empty token, not nullopt.
std::optional<std::string> bearerToken(const RecordedRequest& request) {
  auto value = request.header("Authorization");
  if (!value || value->rfind("Bearer ", 0) != 0) return std::nullopt;
  return value->substr(7);
}

// The four texts of the identity body; nothing when the body is not one.
std::optional<std::string> identityMachine(const RecordedRequest& request) {
  // json() gives null for a body that does not parse, so the object check covers that case too.
  Json body = request.json();
  if (!body.is_object()) return std::nullopt;
  for (const char* key : {"hostname", "os", "machine", "client"}) {
    if (!body.contains(key) || !body[key].is_string()) return std::nullopt;
  }
  return body["machine"].get<std::string>();
}

// The "secret" and "grant" texts of a claim body.
std::optional<std::pair<std::string, std::string>> claimBody(const RecordedRequest& request) {
  Json body = request.json();
  if (!body.is_object() || !body.contains("secret") || !body["secret"].is_string() || !body.contains("grant") ||
      !body["grant"].is_string()) {
    return std::nullopt;
  }
  // Secret first, grant second: both are strings, so the compiler would not notice a swap in the
  // callers.
  return std::pair(body["secret"].get<std::string>(), body["grant"].get<std::string>());
}

Answer ok() { return Answer::json({{"status", "ok"}}); }

// tar and gzip, enough for code bundles: ustar headers, and deflate's stored blocks.
std::uint32_t crc32(std::string_view bytes) {
  // The table is built once, on first use. Each entry is the CRC of one byte value, worked out bit
  // by bit with the reflected polynomial gzip uses.
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  // The register starts with its bits set and is inverted at the end, as the gzip trailer
  // requires; a reader would reject the bundle otherwise.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Writes width - 1 octal digits, padded with zeros on the left, and leaves the last byte of the
// field as it was. With width 8, 0644 becomes "0000644". Digits that do not fit are dropped from
// the high end.
void putOctal(char* field, std::size_t width, std::uint64_t value) {
  std::string digits(width - 1, '0');
  for (std::size_t i = width - 1; i-- > 0 && value;) {
    digits[i] = static_cast<char>('0' + (value & 7));
    value >>= 3;
  }
  std::copy(digits.begin(), digits.end(), field);
}

std::string tarHeader(const TarEntry& entry) {
  // The name and link fields hold 100 bytes each; a longer text would run over the fields after
  // them, so it is refused.
  if (entry.path.size() > 100 || entry.link.size() > 100) throw std::invalid_argument("tar name too long");
  std::array<char, 512> h{};
  std::copy(entry.path.begin(), entry.path.end(), h.data());
  putOctal(h.data() + 100, 8, entry.mode);
  putOctal(h.data() + 108, 8, 0);
  putOctal(h.data() + 116, 8, 0);
  // Only a regular file has content after its header. A size on a directory or link would make a
  // reader skip over the next header.
  putOctal(h.data() + 124, 12, entry.type == '0' ? entry.content.size() : 0);
  // A constant time keeps archives of the same entries identical byte for byte.
  putOctal(h.data() + 136, 12, 1700000000);
  h[156] = entry.type;
  std::copy(entry.link.begin(), entry.link.end(), h.data() + 157);
  // The length is given because the text has a NUL inside, which would otherwise end it after
  // "ustar".
  std::string_view magic(
      "ustar\0"
      "00",
      8);
  std::copy(magic.begin(), magic.end(), h.data() + 257);
  // The checksum is defined over the header with its own field read as eight spaces, so fill them
  // in before summing and write the digits afterwards. Any field set after the sum would make it
  // wrong.
  std::fill(h.data() + 148, h.data() + 156, ' ');
  unsigned sum = 0;
  // Bytes are summed as unsigned; where char is signed, a name outside ASCII would otherwise lower
  // the sum.
  for (char c : h) sum += static_cast<unsigned char>(c);
  putOctal(h.data() + 148, 7, sum);
  h[155] = ' ';
  return std::string(h.data(), h.size());
}

std::string tar(const std::vector<TarEntry>& entries) {
  std::string out;
  for (const auto& entry : entries) {
    out += tarHeader(entry);
    if (entry.type != '0') continue;
    out += entry.content;
    // Content is padded to whole 512-byte blocks: 700 bytes get 324 zeros, while 512 bytes get
    // none thanks to the outer remainder.
    out.append((512 - entry.content.size() % 512) % 512, '\0');
  }
  // Two blocks of zeros mark the end of the archive.
  out.append(1024, '\0');
  return out;
}

// Lowest byte first, as gzip wants: 0x1234 in two bytes is written as 0x34, 0x12.
void putLittle(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Wraps the data in stored deflate blocks, so nothing is compressed but any gzip reader can unpack
// it. For 70000 bytes there are two blocks, one of 65535 marked as not the last and one of 4465
// marked as the last.
std::string gzipStored(std::string_view data) {
  // The explicit length keeps the NUL bytes of the header, which would cut a plain C string short.
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  std::size_t at = 0;
  // The body runs at least once, so empty data still gets the final block that deflate needs.
  do {
    // A stored block's length is a 16-bit field, hence at most 65535 bytes at a time.
    std::size_t length = std::min<std::size_t>(65535, data.size() - at);
    bool last = at + length == data.size();
    out.push_back(last ? '\x01' : '\x00');
    putLittle(out, static_cast<std::uint32_t>(length), 2);
    // The length is repeated with its bits inverted; a reader checks the pair before it copies the
    // block.
    putLittle(out, static_cast<std::uint32_t>(~length & 0xFFFF), 2);
    out.append(data.substr(at, length));
    at += length;
  } while (at < data.size());
  // The trailer covers the unpacked data: its CRC, then its size modulo 2^32.
  putLittle(out, crc32(data), 4);
  putLittle(out, static_cast<std::uint32_t>(data.size()), 4);
  return out;
}

}  // namespace

// The name is compared without regard to ASCII case, and the first match wins; headerCount() tells
// whether there were more.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (sameName(key, name)) return value;
  }
  return std::nullopt;
}

std::size_t RecordedRequest::headerCount(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& header) { return sameName(header.first, name); }));
}

// Tells a missing item from an empty one. With the query "a=1&b", "a" gives "1", "b" gives an
// empty string and "c" gives nullopt. Keys and values are decoded after the split, so an encoded
// "&" or "=" stays part of its text. The first of several equal keys wins.
std::optional<std::string> RecordedRequest::queryItem(std::string_view name) const {
  if (!query) return std::nullopt;
  std::string_view rest(*query);
  while (true) {
    auto amp = rest.find('&');
    std::string_view item = rest.substr(0, amp);
    auto eq = item.find('=');
    std::string key = decoded(item.substr(0, eq));
    if (key == name) return eq == std::string_view::npos ? std::string() : decoded(item.substr(eq + 1));
    if (amp == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(amp + 1);
  }
}

Json RecordedRequest::json() const {
  // Parsing with exceptions off marks bad input as discarded; turning that into null lets callers
  // check with is_object() alone.
  Json value = Json::parse(body, nullptr, false);
  return value.is_discarded() ? Json() : value;
}

Answer Answer::json(const Json& body, int status) {
  Answer answer;
  answer.status = status;
  answer.body = body.dump();
  return answer;
}

Answer Answer::error(int status, const std::string& message) { return json({{"error", message}}, status); }

Answer Answer::text(int status, std::string body, std::string contentType) {
  Answer answer;
  answer.status = status;
  answer.body = std::move(body);
  answer.contentType = std::move(contentType);
  return answer;
}

Answer Answer::redirect(int status, std::string location) {
  Answer answer = text(status, "");
  answer.headers.emplace_back("Location", std::move(location));
  return answer;
}

Answer& Answer::withHeader(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

// The wait is an upper bound: release() or the server's destruction ends it sooner.
Answer& Answer::withDelay(std::chrono::milliseconds wait) {
  delay = wait;
  return *this;
}

// Without a delay the answer stays back until release() or the server's destruction; with one, the
// delay still ends the hold.
Answer& Answer::held() {
  hold = true;
  return *this;
}

FakeServer::FakeServer(int port) : server_(std::make_unique<httplib::Server>()) {
  // Held long polls each keep a thread, so allow plenty.
  server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
  auto handler = [this](const httplib::Request& request, httplib::Response& response) { handle(request, response); };
  // Matches line breaks too, which "." would not, so a path that holds one still reaches the
  // handler and is recorded.
  const std::string any = "[\\s\\S]*";
  server_->Get(any, handler);
  server_->Post(any, handler);
  server_->Put(any, handler);
  server_->Patch(any, handler);
  server_->Delete(any, handler);
  server_->Options(any, handler);
  if (port == 0) {
    // Port 0 lets the system choose a free port, so test processes can run side by side. A failed
    // bind gives a negative number, which the check below turns into an exception.
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else if (server_->bind_to_port("127.0.0.1", port)) {
    port_ = port;
  }
  if (port_ <= 0) throw std::runtime_error("the fake server can't listen on 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() before the accept loop has begun would be lost, so wait for it.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Waiting handlers must be woken before the join: the listening thread ends only once its pool's
// threads have finished, so an answer still held would block the destructor.
FakeServer::~FakeServer() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so a handler cannot test the flag, miss the notification and then go to
    // sleep.
    stopping_ = true;
  }
  changed_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeServer::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Answers one request and is then gone. Several that fit are used in the order they were added,
// ahead of whatever on() has set.
void FakeServer::once(const std::string& method, const std::string& pattern, Answer answer) {
  std::lock_guard lock(mutex_);
  once_.push_back({method, pattern, [answer](const RecordedRequest&) { return answer; }});
}

void FakeServer::on(const std::string& method, const std::string& pattern, Answer answer) {
  on(method, pattern, [answer](const RecordedRequest&) { return answer; });
}

// Stays in force until clearScripts(). The latest one that fits wins, so a test can override an
// earlier, broader script.
void FakeServer::on(const std::string& method, const std::string& pattern, Handler handler) {
  std::lock_guard lock(mutex_);
  on_.push_back({method, pattern, std::move(handler)});
}

void FakeServer::clearScripts() {
  std::lock_guard lock(mutex_);
  once_.clear();
  on_.clear();
}

// A second call for the same path replaces the first. Served files come after the built-in routes,
// so a path used by one of those needs a script instead.
void FakeServer::serve(const std::string& path, std::string bytes, std::string contentType) {
  std::lock_guard lock(mutex_);
  files_[path] = {std::move(bytes), std::move(contentType)};
}

// Returns a copy, since server threads may add requests as soon as the lock is released.
std::vector<RecordedRequest> FakeServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> FakeServer::requestsTo(const std::string& method, const std::string& pattern) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> out;
  for (const auto& request : requests_) {
    if (methodMatches(method, request.method) && matches(pattern, request.path)) out.push_back(request);
  }
  return out;
}

std::optional<RecordedRequest> FakeServer::last(const std::string& method, const std::string& pattern) const {
  auto matching = requestsTo(method, pattern);
  if (matching.empty()) return std::nullopt;
  return matching.back();
}

std::size_t FakeServer::count(const std::string& method, const std::string& pattern) const {
  return requestsTo(method, pattern).size();
}

void FakeServer::clearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

// Counts requests recorded before the call as well, so n is a total since the start or the last
// clearRequests(), not a number of new ones. Gives false when the limit passes first. A request is
// recorded before it is answered, so true does not mean that the client has its answer.
bool FakeServer::waitFor(const std::string& method, const std::string& pattern, std::size_t n,
                         std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(), [&](const auto& request) {
             return methodMatches(method, request.method) && matches(pattern, request.path);
           })) >= n;
  });
}

// Frees whoever is waiting now, including delayed answers and long polls, but not those that begin
// to wait later. To free a certain request, call waitForHolding() first.
void FakeServer::release() {
  {
    std::lock_guard lock(mutex_);
    ++releases_;
  }
  changed_.notify_all();
}

std::size_t FakeServer::holding() const {
  std::lock_guard lock(mutex_);
  return holding_;
}

bool FakeServer::waitForHolding(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return holding_ >= n; });
}

// The caller holds the lock; it is given up while sleeping and held again on return, so iterators
// and pointers into the shared state must be looked up afresh. Without a limit, only a release,
// the server's end or `done` ends the wait.
void FakeServer::wait(std::unique_lock<std::mutex>& lock, std::optional<std::chrono::milliseconds> limit,
                      const std::function<bool()>& done) {
  // Comparing against the count seen on entry needs no flag to reset: if it was 3, a release makes
  // it 4 and frees this waiter, while one that arrives later starts from 4.
  auto generation = releases_;
  auto over = [&] { return stopping_ || releases_ != generation || (done && done()); };
  ++holding_;
  // Entering is announced too, because waitForHolding() sleeps on the same condition.
  changed_.notify_all();
  if (limit) {
    changed_.wait_for(lock, *limit, over);
  } else {
    changed_.wait(lock, over);
  }
  --holding_;
  changed_.notify_all();
}

void FakeServer::handle(const httplib::Request& request, httplib::Response& response) {
  RecordedRequest record;
  record.method = request.method;
  // Taken from the raw target, so the path stays percent-encoded and tests see what was sent. A
  // bare "?" gives an empty query, no "?" gives none.
  auto question = request.target.find('?');
  record.path = request.target.substr(0, question);
  if (question != std::string::npos) record.query = request.target.substr(question + 1);
  for (const auto& [name, value] : request.headers) {
    if (!isServerHeader(name)) record.headers.emplace_back(name, value);
  }
  record.body = request.body;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the answer is worked out, so waitFor() can see a request whose answer is
    // held.
    requests_.push_back(record);
  }
  changed_.notify_all();

  // The answer is decided before the wait, so state changed during a hold or delay does not alter
  // it.
  Answer answer = answerFor(record);
  if (answer.hold || answer.delay.count() > 0) {
    std::unique_lock lock(mutex_);
    std::optional<std::chrono::milliseconds> limit;
    if (answer.delay.count() > 0) limit = answer.delay;
    wait(lock, limit, nullptr);
  }
  response.status = answer.status;
  // The headers are a multimap, so a name given twice, such as Set-Cookie, is sent twice.
  for (const auto& [name, value] : answer.headers) response.headers.emplace(name, value);
  if (!answer.contentType.empty()) response.set_header("Content-Type", answer.contentType);
  response.body = std::move(answer.body);
}

std::optional<FakeServer::Handler> FakeServer::scriptFor(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  auto fits = [&](const Script& script) {
    return methodMatches(script.method, request.method) && matches(script.pattern, request.path);
  };
  auto first = std::find_if(once_.begin(), once_.end(), fits);
  if (first != once_.end()) {
    // Taken out and erased under one lock, so two requests at the same time cannot both use the
    // same one-time answer.
    Handler handler = std::move(first->handler);
    once_.erase(first);
    return handler;
  }
  // Searched from the back, which is what makes the latest script win.
  auto latest = std::find_if(on_.rbegin(), on_.rend(), fits);
  if (latest != on_.rend()) return latest->handler;
  return std::nullopt;
}

Answer FakeServer::answerFor(const RecordedRequest& request) {
  // The handler runs without the mutex, so it may call this server's public methods; those lock it
  // themselves and would deadlock otherwise.
  if (auto script = scriptFor(request)) return (*script)(request);
  return service(request);
}

// Holds the mutex for the whole call, and the private helpers below rely on that. They must not
// call the public methods that lock, as the mutex is not recursive; base() takes no lock and may
// be used.
Answer FakeServer::service(const RecordedRequest& request) {
  std::unique_lock lock(mutex_);
  const std::string& method = request.method;
  const std::string& path = request.path;
  auto parts = segments(path);
  // HEAD shares the GET routes here, but it is recorded as HEAD, so a script for "GET" does not
  // fit it.
  bool get = method == "GET" || method == "HEAD";

  if (method == "POST" && path == "/api/pair/start") return startSignIn(request);
  if (get && matches("/api/pair/*", path)) {
    // The poll may hold: it waits on the lock it is handed.
    std::string pair = decoded(parts[3]);
    auto it = signIns_.find(pair);
    if (it == signIns_.end()) return Answer::error(404, "no such sign-in");
    // A missing secret compares unequal to any string, so it is refused like a wrong one.
    if (request.queryItem("secret") != it->second.secret) return Answer::error(403, "wrong secret");
    // Approving before the wait lets this same poll return the token at once.
    if (!it->second.approved && approval_ == Approval::atOnce) approveLocked(it->second);
    long long seconds = 0;
    try {
      // Text that is no number, or is out of range, throws and leaves the wait at 0, so the poll
      // answers straight away.
      seconds = std::stoll(request.queryItem("wait").value_or("0"));
    } catch (...) {
    }
    if (!it->second.approved && seconds > 0) {
      // Seconds are capped at 3600 first so that the conversion to milliseconds cannot overflow;
      // then the shorter limit counts. With a hold of 200 ms, wait=25 returns after 200 ms.
      auto limit = std::min<std::chrono::milliseconds>(pollHold_, std::chrono::seconds(std::min(seconds, 3600LL)));
      wait(lock, limit, [&] {
        // Looked up on each wake-up, because forget() may erase the entry while the lock is given
        // up.
        auto found = signIns_.find(pair);
        return found == signIns_.end() || found->second.approved;
      });
    }
    // The iterator from before the wait may point to an erased entry, so find it again; a sign-in
    // forgotten meanwhile answers 404.
    it = signIns_.find(pair);
    if (it == signIns_.end()) return Answer::error(404, "no such sign-in");
    if (!it->second.approved) return Answer::json({{"state", "pending"}});
    // approveLocked() sets token, id and the approved flag together, so both optionals hold a
    // value here.
    Json body = {{"state", "approved"}, {"token", *it->second.token}, {"device_id", *it->second.deviceId}};
    if (accountName_) body["name"] = *accountName_;
    return Answer::json(body);
  }
  if (method == "POST" && matches("/api/pair/*/claim", path)) return claimSignIn(request, decoded(parts[3]));
  if (get && path == "/pair") return signInPage(request);
  if (method == "POST" && path == "/api/auth/device") return trade(request);
  if (method == "DELETE" && matches("/api/devices/*", path)) return removeDevice(request, decoded(parts[3]));
  if (method == "POST" && path == "/api/worker/pair/start") return startPairing(request);
  if (get && path == "/pair/worker") return pairingPage(request);
  if (method == "POST" && path == "/api/worker/pair/device") return pairWithDevice(request);
  const std::string workerPair = "/api/worker/pair/";
  const std::string claim = "/claim";
  // The length check demands at least one character for the id and keeps prefix and suffix from
  // sharing a slash. "/api/worker/pair/wpair-1/claim" gives "wpair-1". Unlike "*", the id may
  // contain slashes here.
  if (method == "POST" && path.rfind(workerPair, 0) == 0 && path.size() > workerPair.size() + claim.size() &&
      path.compare(path.size() - claim.size(), claim.size(), claim) == 0) {
    return claimPairing(request,
                        decoded(path.substr(workerPair.size(), path.size() - workerPair.size() - claim.size())));
  }
  if (get && path == "/api/worker/self") return workerStatus(request);
  if (method == "DELETE" && path == "/api/worker/self") return workerLeave(request);
  if (get && path == "/api/mac-app") return Answer::json(macApp_);
  if (get && path == "/api/worker/bundle.tar.gz") return Answer::text(200, bundle_, "application/gzip");
  if (get) {
    auto file = files_.find(path);
    if (file != files_.end()) return Answer::text(200, file->second.bytes, file->second.contentType);
  }
  if (auto page = webAppAnswer(request, port_)) return *page;
  return Answer::error(404, "not found");
}

// Needs the mutex, and a sign-in not yet approved: a second call would add another device and
// replace the token. Id and token share the counter, as in "device-3" and "device-token-3". The
// notification wakes a poll waiting for this sign-in.
FakeServer::Device FakeServer::approveLocked(SignIn& signIn) {
  ++counter_;
  Device device{"device-" + std::to_string(counter_), devicePrefix_ + "device-token-" + std::to_string(counter_)};
  devices_.push_back(device);
  signIn.approved = true;
  signIn.token = device.token;
  signIn.deviceId = device.id;
  changed_.notify_all();
  return device;
}

Answer FakeServer::startSignIn(const RecordedRequest& request) {
  Json body = request.json();
  // A missing kind reads as null, which is refused like a wrong one.
  if (!body.is_object() || body.value("kind", Json()) != "device") return Answer::error(400, "not a device sign-in");
  ++counter_;
  std::string n = std::to_string(counter_);
  SignIn signIn;
  signIn.pair = "pair-" + n;
  signIn.secret = "secret-" + n;
  signIn.code = "CODE-" + n;
  signIn.grant = "grant-" + n;
  signIns_[signIn.pair] = signIn;
  lastSignIn_ = signIn.pair;
  // The grant is left out on purpose of the protocol: the client gets it from the page's redirect,
  // and a test can read it with grantFor().
  Json answer = {{"pair", signIn.pair}, {"secret", signIn.secret}, {"code", signIn.code}, {"expires_in", 600}};
  // When sign-in is unsupported the key is absent, not false.
  if (signInSupported_) answer["signin"] = true;
  return Answer::json(answer);
}

// The entry stays after a claim, so the same claim can be repeated and polls go on finding the
// sign-in. Only the afterClaim mode approves here, once; the other modes just check the texts.
Answer FakeServer::claimSignIn(const RecordedRequest& request, const std::string& pair) {
  auto claim = claimBody(request);
  if (!claim) return Answer::error(400, "bad claim");
  auto it = signIns_.find(pair);
  if (it == signIns_.end()) return Answer::error(404, "no such sign-in");
  if (claim->first != it->second.secret) return Answer::error(403, "wrong secret");
  if (claim->second != it->second.grant) return Answer::error(403, "wrong grant");
  if (approval_ == Approval::afterClaim && !it->second.approved) approveLocked(it->second);
  return ok();
}

Answer FakeServer::signInPage(const RecordedRequest& request) {
  auto it = signIns_.find(request.queryItem("pair").value_or(""));
  // The code must match as well as the pair, and a missing one counts as wrong.
  if (it == signIns_.end() || request.queryItem("code") != it->second.code) {
    return Answer::text(404, "no such sign-in\n");
  }
  std::string back = "vesk://paired?pair=" + encoded(it->second.pair) + "&grant=" + encoded(it->second.grant);
  Answer answer = Answer::text(302, back + "\n");
  answer.headers.emplace_back("Location", back);
  return answer;
}

// The pointer goes into devices_, so it holds only while the mutex is held and the list is
// unchanged.
const FakeServer::Device* FakeServer::deviceByToken(const std::string& token) const {
  auto it = std::find_if(devices_.begin(), devices_.end(), [&](const Device& device) { return device.token == token; });
  return it == devices_.end() ? nullptr : &*it;
}

Answer FakeServer::trade(const RecordedRequest& request) {
  auto token = bearerToken(request);
  const Device* device = token ? deviceByToken(*token) : nullptr;
  if (!device) return Answer::error(401, "signed out");
  double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  Json cookie = {{"name", "vesk_session"},
                 {"value", "session-" + device->id},
                 {"path", "/"},
                 {"secure", false},
                 {"http_only", true},
                 {"same_site", "Lax"},
                 {"max_age", 86400}};
  // The expiry is the current time in whole seconds plus the cookie's max_age, one day, so the two
  // agree.
  return Answer::json({{"cookie", cookie}, {"expires", std::floor(now) + 86400}});
}

Answer FakeServer::removeDevice(const RecordedRequest& request, const std::string& id) {
  auto token = bearerToken(request);
  const Device* device = token ? deviceByToken(*token) : nullptr;
  if (!device) return Answer::error(401, "signed out");
  // A device can remove only itself: another device's id gives 404 even when that device exists.
  if (device->id != id) return Answer::error(404, "no such device");
  std::erase_if(devices_, [&](const Device& d) { return d.id == id; });
  return ok();
}

Answer FakeServer::startPairing(const RecordedRequest& request) {
  auto machine = identityMachine(request);
  if (!machine) return Answer::error(400, "not this Mac's identity");
  ++counter_;
  std::string n = std::to_string(counter_);
  // The machine is kept with the pairing because the later claim brings only secret and grant, and
  // paired() needs it.
  Pairing pairing{"wpair-" + n, "wsecret-" + n, "wgrant-" + n, *machine};
  pairings_[pairing.pair] = pairing;
  lastPairing_ = pairing.pair;
  return Answer::json({{"pair", pairing.pair},
                       {"secret", pairing.secret},
                       {"url", base() + "/pair/worker?pair=" + encoded(pairing.pair)},
                       {"callback", "vesk-server://paired"},
                       {"expires_in", 600}});
}

Answer FakeServer::pairingPage(const RecordedRequest& request) {
  auto it = pairings_.find(request.queryItem("pair").value_or(""));
  if (it == pairings_.end()) return Answer::text(404, "no such pairing\n");
  std::string back = "vesk-server://paired?pair=" + encoded(it->second.pair) + "&grant=" + encoded(it->second.grant);
  Answer answer = Answer::text(302, back + "\n");
  answer.headers.emplace_back("Location", back);
  return answer;
}

Answer FakeServer::claimPairing(const RecordedRequest& request, const std::string& pair) {
  auto claim = claimBody(request);
  if (!claim) return Answer::error(400, "bad claim");
  auto it = pairings_.find(pair);
  if (it == pairings_.end()) return Answer::error(404, "no such pairing");
  if (claim->first != it->second.secret) return Answer::error(403, "wrong secret");
  if (claim->second != it->second.grant) return Answer::error(403, "wrong grant");
  // Copied first, as erasing the entry destroys the string. The entry goes so that a pairing can
  // be claimed once; a second claim gets 404.
  std::string machine = it->second.machine;
  pairings_.erase(it);
  return paired(machine);
}

Answer FakeServer::pairWithDevice(const RecordedRequest& request) {
  auto token = bearerToken(request);
  if (!token || !deviceByToken(*token)) return Answer::error(401, "signed out");
  // Checked before the body, so an account without the right gets 403 even with a malformed
  // identity.
  if (!mayHaveServers_) return Answer::error(403, "this account can't have servers");
  auto machine = identityMachine(request);
  if (!machine) return Answer::error(400, "not this Mac's identity");
  return paired(*machine);
}

Answer FakeServer::paired(const std::string& machine) {
  // Must be read before the insert below, which would make it true for a new machine too. Leaving
  // does not take a machine out of the set, so one that left and pairs again is reported as known.
  bool again = machines_.count(machine) > 0;
  machines_.insert(machine);
  ++counter_;
  std::string token = std::string(WORKER_TOKEN_PREFIX) + "worker-token-" + std::to_string(counter_);
  workers_.push_back({workerName_, token});
  return Answer::json({{"name", workerName_}, {"token", token}, {"server", base()}, {"again", again}});
}

// Token and name must belong to the same entry; a known token under another worker's name finds
// nothing. The pointer holds only until workers_ changes.
const FakeServer::Worker* FakeServer::workerFor(const RecordedRequest& request) const {
  auto token = bearerToken(request);
  auto name = request.header("X-Chorvo-Worker");
  if (!token || !name) return nullptr;
  auto it = std::find_if(workers_.begin(), workers_.end(),
                         [&](const Worker& worker) { return worker.token == *token && worker.name == *name; });
  return it == workers_.end() ? nullptr : &*it;
}

Answer FakeServer::workerStatus(const RecordedRequest& request) {
  const Worker* worker = workerFor(request);
  if (!worker) return Answer::error(401, "unknown worker");
  Json body = {{"name", worker->name}, {"connected", connected_}};
  // Owner fields are left out when unset, not sent as null.
  if (owner_) body["owner"] = *owner_;
  if (ownerName_) body["owner_name"] = *ownerName_;
  return Answer::json(body);
}

Answer FakeServer::workerLeave(const RecordedRequest& request) {
  const Worker* worker = workerFor(request);
  if (!worker) return Answer::error(401, "unknown worker");
  // Copied because `worker` points into the list, whose elements move while erase_if works through
  // it.
  std::string token = worker->token;
  std::erase_if(workers_, [&](const Worker& w) { return w.token == token; });
  return ok();
}

// Wakes no one: a poll already waiting keeps waiting, and atOnce takes effect with the next poll.
void FakeServer::setApproval(Approval approval) {
  std::lock_guard lock(mutex_);
  approval_ = approval;
}

void FakeServer::setSignInSupported(bool supported) {
  std::lock_guard lock(mutex_);
  signInSupported_ = supported;
}

void FakeServer::setDeviceTokenPrefix(std::string prefix) {
  std::lock_guard lock(mutex_);
  devicePrefix_ = std::move(prefix);
}

// Caps polls that start from now on; one already waiting keeps the limit it worked out.
void FakeServer::setLongPollHold(std::chrono::milliseconds limit) {
  std::lock_guard lock(mutex_);
  pollHold_ = limit;
}

void FakeServer::setAccountName(std::optional<std::string> name) {
  std::lock_guard lock(mutex_);
  accountName_ = std::move(name);
}

std::optional<std::string> FakeServer::lastSignInPair() const {
  std::lock_guard lock(mutex_);
  return lastSignIn_;
}

// Stands in for visiting the page and reading the redirect. An unknown or forgotten pair gives an
// empty string.
std::string FakeServer::grantFor(const std::string& pair) const {
  std::lock_guard lock(mutex_);
  auto it = signIns_.find(pair);
  return it == signIns_.end() ? std::string() : it->second.grant;
}

void FakeServer::approve(const std::string& pair) {
  std::lock_guard lock(mutex_);
  auto it = signIns_.find(pair);
  // Approving twice does nothing, so a sign-in never yields two devices.
  if (it != signIns_.end() && !it->second.approved) approveLocked(it->second);
}

void FakeServer::forget(const std::string& pair) {
  {
    std::lock_guard lock(mutex_);
    signIns_.erase(pair);
  }
  // Lets a poll waiting for this sign-in notice that it is gone and answer 404 now, not at its
  // limit.
  changed_.notify_all();
}

// A device that is signed in from the start, with no sign-in behind it; its token works wherever
// an approved one does.
FakeServer::Device FakeServer::addDevice() {
  std::lock_guard lock(mutex_);
  ++counter_;
  Device device{"device-" + std::to_string(counter_), devicePrefix_ + "device-token-" + std::to_string(counter_)};
  devices_.push_back(device);
  return device;
}

bool FakeServer::knowsDevice(const std::string& token) const {
  std::lock_guard lock(mutex_);
  return deviceByToken(token) != nullptr;
}

// Used for workers paired later; those already paired keep the name stored with their token.
void FakeServer::setWorkerName(std::string name) {
  std::lock_guard lock(mutex_);
  workerName_ = std::move(name);
}

void FakeServer::setMayHaveServers(bool may) {
  std::lock_guard lock(mutex_);
  mayHaveServers_ = may;
}

void FakeServer::setConnected(bool connected) {
  std::lock_guard lock(mutex_);
  connected_ = connected;
}

// Replaces both values together, so leaving one as nullopt clears it.
void FakeServer::setOwner(std::optional<std::string> owner, std::optional<std::string> ownerName) {
  std::lock_guard lock(mutex_);
  owner_ = std::move(owner);
  ownerName_ = std::move(ownerName);
}

std::optional<std::string> FakeServer::lastWorkerPair() const {
  std::lock_guard lock(mutex_);
  return lastPairing_;
}

// Empty once the pairing has been claimed, since the claim erases it.
std::string FakeServer::workerGrantFor(const std::string& pair) const {
  std::lock_guard lock(mutex_);
  auto it = pairings_.find(pair);
  return it == pairings_.end() ? std::string() : it->second.grant;
}

// Adds the worker without noting a machine, so a later pairing is not reported as a repeat on its
// account.
std::string FakeServer::addWorker(const std::string& name) {
  std::lock_guard lock(mutex_);
  ++counter_;
  std::string token = std::string(WORKER_TOKEN_PREFIX) + "worker-token-" + std::to_string(counter_);
  workers_.push_back({name, token});
  return token;
}

bool FakeServer::knowsWorker(const std::string& token) const {
  std::lock_guard lock(mutex_);
  return std::any_of(workers_.begin(), workers_.end(), [&](const Worker& worker) { return worker.token == token; });
}

void FakeServer::setMacApp(Json info) {
  std::lock_guard lock(mutex_);
  macApp_ = std::move(info);
}

void FakeServer::setBundle(std::string bytes) {
  std::lock_guard lock(mutex_);
  bundle_ = std::move(bytes);
}

std::string FakeServer::tarGz(const std::vector<TarEntry>& entries) { return gzipStored(tar(entries)); }

// The directories come before the files in them, with type '5' and a trailing slash.
std::string FakeServer::defaultBundle() {
  return tarGz({
      {"scripts/", "", '5', "", 0755},
      {"scripts/worker.py", "#!/usr/bin/env python3\nprint(\"worker\")\n", '0', "", 0755},
      {"assets/", "", '5', "", 0755},
      {"assets/README", "The worker's assets.\n", '0', "", 0644},
  });
}

std::string browserEndsOn(const std::string& signInLine) {
  std::string page = nlohmann::json::parse(signInLine).at("sign_in");
  HttpRequest request;
  request.url = page;
  // The redirect leads to an address of the app's own scheme, which HTTP cannot fetch. The sign-in
  // and pairing pages above repeat that address in the body, so the 302 itself is what to read.
  request.followRedirects = false;
  return HttpSession().perform(request).body + "\n";
}

}  // namespace vesk::test
