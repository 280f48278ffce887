#include "base/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>

#include "base/errors.hpp"
#include "base/url.hpp"

namespace vesk {
namespace {

using Clock = std::chrono::steady_clock;

// The platform's own limit of redirects in a row.
constexpr int kMaxRedirects = 16;

void globalInit() {
  // A function-local static runs exactly once, even when threads race to it.
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  // The result is remembered, so after one failed setup every later request fails here too.
  if (!done) throw URLError(URLError::unknown);
}

// Only ASCII letters change, whatever the locale, as header names and schemes need.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// RFC 9110 token characters, the only ones allowed in a method or header name.
bool isToken(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

bool isSafeValue(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Line ends are stripped only from the back, because curl passes each header line with its CRLF
// still on it.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// "scheme://" followed by no host at all ("http://", "file:///x"). Told apart
// before parsing: such a text makes a URL, but one that names no server.
void checkAddress(const std::string& address) {
  auto url = Url::parse(address);
  if (!url) throw URLError(URLError::badURL);
  std::string scheme = lowered(url->scheme.value_or(""));
  if (scheme != "http" && scheme != "https") throw URLError(URLError::unsupportedURL);
  if (!url->host || url->host->empty()) throw URLError(URLError::badURL);
}

// Runs once, for the first hop. Later hops only ever lose headers, and their addresses go through
// redirectAllowed() instead.
void checkRequest(const HttpRequest& request) {
  if (!isToken(request.method)) throw URLError(URLError::badURL);
  for (const auto& [name, value] : request.headers) {
    if (!isToken(name) || !isSafeValue(value)) throw URLError(URLError::badURL);
  }
  checkAddress(request.url);
}

int codeFor(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return URLError::timedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return URLError::cannotFindHost;
    case CURLE_COULDNT_CONNECT: return URLError::cannotConnectToHost;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return URLError::serverCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_CLIENTCERT: return URLError::secureConnectionFailed;
    case CURLE_ABORTED_BY_CALLBACK: return URLError::cancelled;
    case CURLE_FILESIZE_EXCEEDED: return URLError::dataLengthExceedsMaximum;
    case CURLE_URL_MALFORMAT: return URLError::badURL;
    case CURLE_TOO_MANY_REDIRECTS: return URLError::httpTooManyRedirects;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return URLError::networkConnectionLost;
    // The scheme was checked before sending, so curl reports an answer it could
    // not read as HTTP (such as HTTP/0.9) as an unsupported protocol.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: return URLError::badServerResponse;
    // A transfer stopped by our own callbacks also ends up here, as a write error. That is why
    // run() looks at the Exchange's own reasons before it asks for this code.
    default: return URLError::unknown;
  }
}

// The absolute address a Location header points at, resolved against the
// address that answered; nothing when it makes no address.
std::optional<std::string> resolveLocation(const std::string& base, const std::string& location) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url) return std::nullopt;
  if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // Setting a URL on a handle that already holds one resolves it as a relative reference: "z"
  // against the path "/x/y" gives "/x/z", and an absolute address replaces everything.
  if (curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* out = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &out, 0) != CURLUE_OK || !out) return std::nullopt;
  // Copied, since curl's string must go back through curl_free.
  std::string text(out);
  curl_free(out);
  return text;
}

bool isRedirectStatus(long status) {
  // Other 3xx answers, such as 304, are delivered to the caller as they are.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What one hop sends. A redirect may change it (method, body, credentials).
struct Hop {
  std::string method;
  std::string url;
  HttpHeaders headers;
  // No body and an empty body differ: an empty one still makes setMethod() send a zero-length
  // body.
  std::optional<std::string> body;
};

// The state of one hop's transfer, shared with curl's callbacks.
struct Exchange {
  Exchange(const HttpRequest& request_, const Hop& hop_, bool mayRedirect_)
      : request(request_), hop(hop_), mayRedirect(mayRedirect_) {}

  // Both are references, so the caller's request and the current hop must outlive the transfer.
  const HttpRequest& request;
  const Hop& hop;
  bool mayRedirect;  // false once the redirect limit is reached
  // Borrowed: makeEasy() sets it and run() owns the handle, so it is good only while run() is
  // active.
  CURL* easy = nullptr;

  long status = 0;
  HttpHeaders headers;
  // Set by the blank line that ends the final head; header lines after that are trailers and are
  // not stored.
  bool headDone = false;
  std::optional<std::string> redirectTo;  // the final answer is a redirect to follow here
  bool tooManyRedirects = false;
  std::string body;
  // Counted apart from `body`, which stays empty when the data is streamed.
  std::uint64_t received = 0;

  // Starts with the object, so time spent on lookup and connecting counts as idle too.
  Clock::time_point lastProgress = Clock::now();
  curl_off_t lastDown = 0, lastUp = 0;
  int abortCode = 0;  // the URLError code of a transfer we ended ourselves
  // An exception must not pass through curl's C code, so it is parked here and run() rethrows it.
  std::exception_ptr callbackError;

  bool failed() const { return abortCode != 0 || callbackError; }

  std::optional<std::string> headerValue(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (sameName(key, name)) return value;
    }
    return std::nullopt;
  }

  void endOfHead() {
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // headDone stays false, so the head that follows is handled in full.
    if (status >= 100 && status < 200) return;  // an interim answer; the real one follows
    headDone = true;
    if (request.followRedirects && isRedirectStatus(status)) {
      auto location = headerValue("Location");
      auto target = location ? resolveLocation(hop.url, *location) : std::nullopt;
      // A redirect without a usable or permitted target falls through and is reported as the final
      // answer.
      if (target && redirectAllowed(hop.url, *target)) {
        // redirectTo is set even past the limit, so the body is dropped and onResponse is not
        // called; perform() then throws.
        if (!mayRedirect) tooManyRedirects = true;
        redirectTo = target;
        return;
      }
    }
    if (!request.onResponse) return;
    HttpResponse head;
    head.status = status;
    head.headers = headers;
    head.url = hop.url;
    try {
      request.onResponse(head);
    } catch (...) {
      callbackError = std::current_exception();
    }
  }

  bool headerLine(std::string_view line) {
    lastProgress = Clock::now();
    if (line.rfind("HTTP/", 0) == 0) {  // a new answer begins (after an interim one)
      headers.clear();
      headDone = false;
      redirectTo.reset();
      return true;
    }
    if (trim(line).empty()) {
      if (!headDone) endOfHead();
      return !failed();
    }
    if (headDone) return true;                                                // trailers
    if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {  // a folded line
      headers.back().second += " " + std::string(trim(line));
      return true;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    return true;
  }

  bool bodyChunk(std::string_view chunk) {
    lastProgress = Clock::now();
    if (failed()) return false;
    if (redirectTo) return true;  // a redirect's own body is dropped
    // Added before the test, so a chunk that crosses the limit is not delivered even in part: with
    // a limit of 100 and 90 received, a chunk of 20 makes 110 and ends the transfer, while one of
    // 10 still passes.
    received += chunk.size();
    if (request.maxBodyBytes && received > *request.maxBodyBytes) {
      abortCode = URLError::dataLengthExceedsMaximum;
      return false;
    }
    if (!request.onData) {
      body.append(chunk);
      return true;
    }
    try {
      if (request.onData(chunk)) return true;
      abortCode = URLError::cancelled;
    } catch (...) {
      callbackError = std::current_exception();
    }
    return false;
  }

  void progress(curl_off_t down, curl_off_t up) {
    // curl also calls this when nothing has moved, so only a changed total counts as progress.
    // Upload bytes count as well, which keeps a slow upload from being taken for idle.
    if (down == lastDown && up == lastUp) return;
    lastDown = down;
    lastUp = up;
    lastProgress = Clock::now();
  }
};

size_t onHeader(char* data, size_t size, size_t count, void* context) {
  auto* exchange = static_cast<Exchange*>(context);
  // Any count other than the one offered makes curl end the transfer.
  return exchange->headerLine(std::string_view(data, size * count)) ? size * count : 0;
}

size_t onBody(char* data, size_t size, size_t count, void* context) {
  auto* exchange = static_cast<Exchange*>(context);
  // The explicit error value also works for an empty chunk, where returning 0 would mean success.
  return exchange->bodyChunk(std::string_view(data, size * count)) ? size * count : CURL_WRITEFUNC_ERROR;
}

int onProgress(void* context, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  static_cast<Exchange*>(context)->progress(down, up);
  // Zero lets curl go on; stop requests and timeouts are judged in run()'s loop.
  return 0;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

List headerList(const Hop& hop) {
  curl_slist* list = nullptr;
  auto add = [&list](const std::string& line) {
    // curl copies the line. On failure the old list is untouched and has no owner yet, so it is
    // freed here before throwing.
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (!grown) {
      curl_slist_free_all(list);
      throw URLError(URLError::unknown);
    }
    list = grown;
  };
  bool contentType = false;
  for (const auto& [name, value] : hop.headers) {
    if (sameName(name, "Content-Type")) contentType = true;
    // curl drops a header written "Name:" and sends an empty one written "Name;".
    add(value.empty() ? name + ";" : name + ": " + value);
  }
  // Nothing but what the caller gave: no form Content-Type of curl's own for a
  // body, and no "Expect: 100-continue" pause before a larger one.
  if (!contentType) add("Content-Type:");
  add("Expect:");
  return List(list);
}

// Picks curl's transfer mode first and then, where needed, renames the method. A PUT with a body
// runs as a POST named PUT, and a DELETE without one runs as a GET named DELETE.
void setMethod(CURL* easy, const Hop& hop) {
  if (hop.method == "HEAD") {
    // This mode tells curl to expect no body after the head; any body in the hop is not sent.
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (hop.body || hop.method == "POST") {
    const std::string& body = hop.body ? *hop.body : std::string();
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // The size must be set before the copy. Without it curl would measure with strlen and cut a
    // body at its first NUL.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  if (hop.method != "GET" && hop.method != "HEAD" && hop.method != "POST") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }
}

// curl keeps the address of `exchange` and the `headers` pointer without copying either, so both
// must stay in place until the handle is gone.
Easy makeEasy(Exchange& exchange, curl_slist* headers) {
  Easy easy(curl_easy_init());
  if (!easy) throw URLError(URLError::unknown);
  CURL* e = easy.get();
  exchange.easy = e;
  curl_easy_setopt(e, CURLOPT_URL, exchange.hop.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are ours to judge
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 demands that the certificate names the host being contacted.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps curl from using signals, which do not mix with other threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &exchange);
  // Despite the name, 0 turns progress on; otherwise onProgress would not be called.
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &exchange);
  setMethod(e, exchange.hop);
  return easy;
}

using Seconds = std::chrono::duration<double>;

// Runs one hop to its end, or until it is cancelled, idle for too long or past
// the whole request's deadline.
void run(Exchange& exchange, std::stop_token stop, Seconds idle, Clock::time_point deadline) {
  List headers = headerList(exchange.hop);
  Easy easy = makeEasy(exchange, headers.get());
  Multi multi(curl_multi_init());
  if (!multi) throw URLError(URLError::unknown);
  if (curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK) throw URLError(URLError::unknown);
  struct Detach {
    CURLM* multi;
    CURL* easy;
    ~Detach() { curl_multi_remove_handle(multi, easy); }
  } detach{multi.get(), easy.get()};
  // Declared last, so it is gone before the handles it wakes.
  CURLM* raw = multi.get();
  std::stop_callback wake(stop, [raw] { curl_multi_wakeup(raw); });

  int running = 1;
  while (true) {
    if (curl_multi_perform(raw, &running) != CURLM_OK) throw URLError(URLError::unknown);
    if (running == 0) break;
    if (stop.stop_requested()) throw URLError(URLError::cancelled);
    auto now = Clock::now();
    auto idleLeft = idle - (now - exchange.lastProgress);
    auto totalLeft = deadline - now;
    if (idleLeft <= Seconds(0) || totalLeft <= Clock::duration(0)) throw URLError(URLError::timedOut);
    auto wait =
        std::min({std::chrono::duration_cast<std::chrono::milliseconds>(idleLeft),
                  std::chrono::duration_cast<std::chrono::milliseconds>(totalLeft), std::chrono::milliseconds(1000)});
    int waitMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(1, wait.count() + 1));
    if (curl_multi_poll(raw, nullptr, 0, waitMs, nullptr) != CURLM_OK) throw URLError(URLError::unknown);
  }

  CURLcode result = CURLE_OK;
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(raw, &queued)) {
    if (message->msg == CURLMSG_DONE) result = message->data.result;
  }
  if (exchange.callbackError) std::rethrow_exception(exchange.callbackError);
  if (exchange.abortCode) throw URLError(exchange.abortCode);
  if (result != CURLE_OK) throw URLError(codeFor(result));
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &exchange.status);
}

// What the next hop sends, by the platform's rules: 303 (and 301/302 after a
// POST) turn into a GET without a body; credentials stay within one origin.
Hop nextHop(const Hop& hop, long status, const std::string& target) {
  Hop next{hop.method, target, hop.headers, hop.body};
  // After a PUT, 303 gives a GET while 302 stays a PUT. HEAD stays HEAD, and 307 and 308 keep
  // method and body.
  bool toGet = (status == 303 && hop.method != "HEAD") || ((status == 301 || status == 302) && hop.method == "POST");
  if (toGet) {
    next.method = "GET";
    next.body.reset();
    // These headers describe the body that was just dropped.
    std::erase_if(next.headers, [](const auto& header) {
      return sameName(header.first, "Content-Type") || sameName(header.first, "Content-Length");
    });
  }
  // Each hop is built from the one before, so credentials dropped here stay gone even if a later
  // redirect returns to the first origin.
  if (originOf(hop.url) != originOf(target)) {
    std::erase_if(next.headers, [](const auto& header) {
      return sameName(header.first, "Authorization") || sameName(header.first, "Cookie");
    });
  }
  return next;
}

// The smaller of the positive limits: session 30 and request 60 give 30, request 0 leaves the
// session's 30, and with neither set it is 60.
Seconds idleLimit(double session, double request) {
  if (request > 0 && session > 0) return Seconds(std::min(session, request));
  if (request > 0) return Seconds(request);
  if (session > 0) return Seconds(session);
  return Seconds(60);
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (sameName(key, name)) return value;
  }
  return std::nullopt;
}

HttpSession::HttpSession(double sessionTimeout, double resourceTimeout)
    : sessionTimeout_(sessionTimeout), resourceTimeout_(resourceTimeout) {}

HttpResponse HttpSession::perform(const HttpRequest& request, std::stop_token stop) const {
  globalInit();
  checkRequest(request);
  // A request stopped beforehand sends nothing.
  if (stop.stop_requested()) throw URLError(URLError::cancelled);
  Seconds idle = idleLimit(sessionTimeout_, request.timeout);
  // Fixed once, before the first hop, so redirects cannot extend it. The cap of 1e9 seconds is
  // 1e18 nanoseconds, which still fits a 64-bit tick count; zero or less means the cap itself.
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     Seconds(resourceTimeout_ > 0 ? std::min(resourceTimeout_, 1e9) : 1e9));
  Hop hop{request.method, request.url, request.headers, request.body};
  for (int redirects = 0;; ++redirects) {
    // Values 0 to 15 may redirect, so 16 redirects are followed and one more raises
    // httpTooManyRedirects. A fresh Exchange also restarts the body count and the idle clock.
    Exchange exchange(request, hop, redirects < kMaxRedirects);
    run(exchange, stop, idle, deadline);
    if (exchange.tooManyRedirects) throw URLError(URLError::httpTooManyRedirects);
    if (!exchange.redirectTo) {
      HttpResponse response;
      response.status = exchange.status;
      response.headers = std::move(exchange.headers);
      response.body = std::move(exchange.body);
      response.url = hop.url;
      return response;
    }
    // The Exchange refers to `hop`, so it is replaced only once run() is over.
    hop = nextHop(hop, exchange.status, *exchange.redirectTo);
  }
}

// Expects an absolute target, which endOfHead() gets from resolveLocation(); one without a scheme
// or host is refused.
bool redirectAllowed(std::string_view from, std::string_view to) {
  auto target = Url::parse(to);
  if (!target || !target->scheme || !target->host || target->host->empty()) return false;
  std::string scheme = lowered(*target->scheme);
  // Any https target passes, even from a plain http address or on another host; nextHop() then
  // removes credentials if the origin changed.
  if (scheme == "https") return true;
  return scheme == "http" && originOf(from) == target->origin() && isLoopbackHost(bareHost(*target->host));
}

}  // namespace vesk
