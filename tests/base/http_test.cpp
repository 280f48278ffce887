/*
 * Exercises HttpSession::perform over real loopback sockets, along with the redirect rule it
 * follows. Most tests use the fixture's FakeServer, which gives prepared answers and records what
 * arrived. Small servers written here cover what needs raw bytes, a slow trickle or a bad
 * certificate, each running on its own thread that its destructor joins. Failures are expected as
 * URLError, and codeOf turns them into a code to compare. Timing checks use short limits in the
 * session or request and a much looser bound on the measured time, so that a busy machine does not
 * fail them.
 */
#include "base/http.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/errors.hpp"
#include "support/fake_server.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using test::Answer;
using test::FakeServer;
using Clock = std::chrono::steady_clock;

// Only a URLError is caught; another exception goes on to the test and fails it there. When
// nothing is thrown the failure is recorded without ending the test, and 0 is just a filler
// result.
int codeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const URLError& error) {
    return error.code;
  }
  ADD_FAILURE() << "no URLError";
  return 0;
}

HttpRequest get(const std::string& url) {
  HttpRequest request;
  request.url = url;
  return request;
}

// Takes its start from the steady clock, so a change of the system time during a test does not
// distort the result.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A port on 127.0.0.1 where nothing listens.
int closedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the address is still 0, which lets the kernel pick a free one; getsockname then
  // reads back which. As listen is never called and the socket is closed, a connection to that
  // port is refused.
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// A socket listening on a free port of 127.0.0.1.
int listenOnLoopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // Listening starts before the port is handed out, so a client may connect before the server's
  // thread reaches accept; the connection waits in the backlog.
  listen(fd, 4);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// A listener that reads the request and answers with raw bytes (or nothing) and closes.
class RawServer {
 public:
  // Serves a single connection. The thread takes its own copy of the reply, because the parameter
  // is gone once the constructor returns.
  explicit RawServer(std::string reply) {
    fd_ = listenOnLoopback(port_);
    thread_ = std::thread([this, reply] {
      int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char buffer[4096];
      ssize_t n = read(client, buffer, sizeof buffer);
      if (n > 0) received_.assign(buffer, static_cast<std::size_t>(n));
      // An empty reply skips the write, so the client sees the connection close without a single
      // byte of an answer.
      if (!reply.empty()) (void)!write(client, reply.data(), reply.size());
      close(client);
    });
  }
  ~RawServer() {
    // Shutting the socket down wakes a thread still waiting in accept, for a test that never
    // connected. Without that, the join could wait forever.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // What the client sent; read it after the exchange.
  const std::string& received() const { return received_; }

 private:
  std::string received_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// An https server on 127.0.0.1 with a self-signed certificate nobody trusts.
class UntrustedTlsServer {
 public:
  UntrustedTlsServer() {
    key_ = EVP_EC_gen("P-256");
    cert_ = X509_new();
    // The version field counts from zero, so 2 means an X.509 version 3 certificate.
    X509_set_version(cert_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
    // Valid from an hour ago until an hour from now, so the dates give no reason to refuse it and
    // only the missing trust does.
    X509_gmtime_adj(X509_getm_notBefore(cert_), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert_), 3600);
    X509_set_pubkey(cert_, key_);
    X509_NAME* name = X509_get_subject_name(cert_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // Issuer and subject are the same name, and the certificate is signed with its own key: that
    // makes it self-signed.
    X509_set_issuer_name(cert_, name);
    X509_sign(cert_, key_, EVP_sha256());
    server_ = std::make_unique<httplib::SSLServer>(cert_, key_);
    server_->Get(".*", [this](const httplib::Request&, httplib::Response& response) {
      ++served_;
      response.set_content("{}", "application/json");
    });
    // Binding happens before the thread starts, so the port is known when base() is called. The
    // constructor then waits until the server is running.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(1ms);
  }
  ~UntrustedTlsServer() {
    // The order matters: stop ends the listening call, so the join can return, and the server goes
    // before the certificate and key it was built from are freed.
    server_->stop();
    thread_.join();
    server_.reset();
    X509_free(cert_);
    EVP_PKEY_free(key_);
  }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  int served() const { return served_; }

 private:
  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  // Atomic because the handler counts on the server's threads while the test reads.
  std::atomic<int> served_{0};
};

// GoogleTest builds a new fixture for each test, so routes, recorded requests and session state do
// not carry over.
class Http : public ::testing::Test {
 protected:
  FakeServer server;
  HttpSession session;
};

TEST_F(Http, SendsOnlyTheGivenHeadersAndReadsTheWholeAnswer) {
  server.on("GET", "/thing", Answer::json({{"a", 1}}, 201).withHeader("X-Reply", "yes"));
  // The escaped slash must reach the server as "%2F"; decoding and rewriting the query on the way
  // would change it.
  HttpRequest request = get(server.base() + "/thing?x=1%2F2");
  request.headers = {{"User-Agent", "Tester/1"}};
  HttpResponse response = session.perform(request);

  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.body, R"({"a":1})");
  // The server sent "X-Reply", so this also shows that header lookup ignores case.
  EXPECT_EQ(response.header("x-reply"), "yes");
  EXPECT_EQ(response.header("content-type"), "application/json");
  EXPECT_EQ(response.url, server.base() + "/thing?x=1%2F2");
  auto sent = server.last("GET", "/thing");
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->query, "x=1%2F2");
  EXPECT_EQ(sent->header("User-Agent"), "Tester/1");
  EXPECT_FALSE(sent->header("Content-Type"));
  EXPECT_FALSE(sent->header("Expect"));
  EXPECT_FALSE(sent->header("Cookie"));
}

TEST_F(Http, WritesTheRequestHeadWithNothingOfItsOwnButTheBasics) {
  // A raw listener is used to see the exact bytes of the request head, with the order and spacing
  // that a parsed request would hide.
  RawServer raw("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");
  HttpRequest request = get(raw.base() + "/p");
  request.method = "POST";
  request.headers = {{"X-Empty", ""}, {"X-Two", "a"}, {"X-Two", "b"}};
  EXPECT_EQ(session.perform(request).status, 204);
  const std::string& head = raw.received();
  EXPECT_NE(head.find("POST /p HTTP/1.1\r\n"), std::string::npos) << head;
  // A header with an empty value is still sent, as a bare name and colon.
  EXPECT_NE(head.find("\r\nX-Empty:\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nX-Two: a\r\nX-Two: b\r\n"), std::string::npos) << head;
  // The POST has no body, yet it must state a length of 0 so that the server does not wait for
  // one.
  EXPECT_NE(head.find("\r\nContent-Length: 0\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("Content-Type"), std::string::npos) << head;
  EXPECT_EQ(head.find("User-Agent"), std::string::npos) << head;
  EXPECT_EQ(head.find("Expect"), std::string::npos) << head;
}

TEST_F(Http, SendsEachMethodWithItsBodyByteForByte) {
  // The explicit length keeps the zero byte: without it the string would end after "a". The 15
  // bytes are five of text and line ends plus ten of JSON.
  std::string bytes("a\0b\r\n{\"x\":true}", 15);
  struct Case {
    std::string method;
    std::optional<std::string> body;
    std::optional<std::string> contentType;
  };
  for (const Case& c : std::vector<Case>{{"POST", bytes, "application/json"},
                                         {"POST", std::nullopt, std::nullopt},
                                         {"PUT", bytes, "text/plain"},
                                         {"DELETE", std::nullopt, std::nullopt},
                                         {"PATCH", std::string(), "application/json"}}) {
    SCOPED_TRACE(c.method);
    // POST appears twice in the table, so old requests are cleared to keep last() from returning
    // the earlier one.
    server.clearRequests();
    HttpRequest request = get(server.base() + "/m");
    request.method = c.method;
    request.body = c.body;
    if (c.contentType) request.headers.emplace_back("Content-Type", *c.contentType);
    // No route is set for /m, hence the 404. The status is beside the point here, because the
    // request is recorded all the same.
    EXPECT_EQ(session.perform(request).status, 404);
    auto sent = server.last(c.method, "/m");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->body, c.body.value_or(""));
    // Compares optionals, so a case without a content type also demands that the header is absent
    // and not merely empty.
    EXPECT_EQ(sent->header("Content-Type"), c.contentType);
  }
  HttpRequest head = get(server.base() + "/api/mac-app");
  head.method = "HEAD";
  HttpResponse answer = session.perform(head);
  EXPECT_EQ(answer.status, 200);
  // A reply to HEAD has no body whatever its headers say, so the exchange must end without waiting
  // for one.
  EXPECT_EQ(answer.body, "");
}

TEST_F(Http, NeverSendsBackACookieTheServerSet) {
  server.on("GET", "/set", Answer::json({}).withHeader("Set-Cookie", "session=abc; Path=/"));
  HttpResponse first = session.perform(get(server.base() + "/set"));
  EXPECT_EQ(first.header("Set-Cookie"), "session=abc; Path=/");
  session.perform(get(server.base() + "/set"));
  session.perform(get(server.base() + "/other"));
  // The second and third requests come after the cookie was set, one to the same path and one to
  // another, so either would show a stored cookie.
  for (const auto& request : server.requests()) EXPECT_FALSE(request.header("Cookie")) << request.path;
}

TEST_F(Http, RefusesUnsafeHeadersAndMethodsBeforeSending) {
  struct Case {
    std::string method, name, value;
  };
  // Line breaks in a name, value or method could add lines to the request head, and a zero byte
  // could cut it short. The first row would otherwise smuggle in an X-Injected header.
  for (const Case& c : std::vector<Case>{{"GET", "X-A", "one\r\nX-Injected: 1"},
                                         {"GET", "X-A", "one\ntwo"},
                                         {"GET", "X-A", "one\rtwo"},
                                         {"GET", "X-A", std::string("one\0two", 7)},
                                         {"GET", "X-A: b", "v"},
                                         {"GET", "X A", "v"},
                                         {"GET", "", "v"},
                                         {"GET", "X-A\n", "v"},
                                         {"GE T", "X-A", "v"},
                                         {"GET\r\n", "X-A", "v"},
                                         {"", "X-A", "v"}}) {
    HttpRequest request = get(server.base() + "/h");
    request.method = c.method;
    request.headers = {{c.name, c.value}};
    EXPECT_EQ(codeOf([&] { session.perform(request); }), URLError::badURL) << c.name << " " << c.value;
  }
  // The error code alone would not show when the refusal came; the empty record proves that no
  // request reached the server.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Http, RefusesAddressesItCannotOrMayNotLoad) {
  struct Case {
    std::string url;
    int code;
  };
  // Text that does not parse, or that lacks a host, gives badURL. An address without a scheme, or
  // with one other than http and https, gives unsupportedURL.
  for (const Case& c : std::vector<Case>{{"not a url", URLError::badURL},
                                         {"http://", URLError::badURL},
                                         {"/relative/path", URLError::unsupportedURL},
                                         {"ftp://127.0.0.1/file", URLError::unsupportedURL},
                                         {"file:///etc/passwd", URLError::unsupportedURL},
                                         {"gopher://127.0.0.1/", URLError::unsupportedURL}}) {
    EXPECT_EQ(codeOf([&] { session.perform(get(c.url)); }), c.code) << c.url;
  }
}

TEST_F(Http, AServerThatDoesNotAnswerTimesOutWithoutTheQueryInTheText) {
  server.on("GET", "/slow", Answer::json({}).held());
  auto start = Clock::now();
  HttpRequest request = get(server.base() + "/slow?secret=hush");
  // Well under the bound of 3 seconds checked below, so passing that bound means this limit was
  // the one that ended the wait.
  request.timeout = 0.3;
  try {
    session.perform(request);
    FAIL() << "answered";
  } catch (const URLError& error) {
    EXPECT_EQ(error.code, URLError::timedOut);
    EXPECT_FALSE(isCancel(error));
    // Both the query value and the path must stay out of the message, as it may be shown or
    // logged.
    EXPECT_EQ(say(error).find("hush"), std::string::npos);
    EXPECT_EQ(say(error).find("slow"), std::string::npos);
  }
  EXPECT_LT(secondsSince(start), 3.0);

  // The session's own limit applies too: the smaller one ends the wait.
  HttpSession impatient(0.3);
  start = Clock::now();
  // The request keeps its default timeout, so the 0.3 seconds of the session must be what ends it.
  EXPECT_EQ(codeOf([&] { impatient.perform(get(server.base() + "/slow")); }), URLError::timedOut);
  EXPECT_LT(secondsSince(start), 3.0);
}

// A server that sends its answer one byte at a time, often enough for any idle
// limit, until the client goes away.
class TrickleServer {
 public:
  TrickleServer() {
    fd_ = listenOnLoopback(port_);
    thread_ = std::thread([this] {
      int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char buffer[4096];
      (void)!read(client, buffer, sizeof buffer);
      // Promises 100000 bytes, but the loop sends at most 200, one every 50 ms. The answer
      // therefore stays unfinished for as long as the client listens, up to about ten seconds.
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
      // MSG_NOSIGNAL turns a write to a departed client into an error result. Otherwise the
      // SIGPIPE signal would end the whole test program.
      bool open = send(client, head.data(), head.size(), MSG_NOSIGNAL) > 0;
      for (int i = 0; open && i < 200 && !done_; ++i) {
        std::this_thread::sleep_for(50ms);
        open = send(client, "x", 1, MSG_NOSIGNAL) > 0;
      }
      close(client);
    });
  }
  ~TrickleServer() {
    // Set first, because closing the listening socket does not touch the accepted connection. The
    // sending loop sees the flag after its current pause, so the join is short.
    done_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(HttpLimits, TheTotalLimitEndsAnAnswerThatTricklesWithinTheIdleLimit) {
  TrickleServer trickle;
  // Idle limit 5 seconds, total limit 0.5. A byte every 50 ms keeps the idle limit from ever being
  // reached, so only the total one can end this exchange.
  HttpSession session(5.0, 0.5);
  auto start = Clock::now();
  EXPECT_EQ(codeOf([&] { session.perform(get(trickle.base() + "/")); }), URLError::timedOut);
  EXPECT_LT(secondsSince(start), 3.0);
}

TEST_F(Http, AHeldAnswerWithinTheIdleLimitArrives) {
  // A long poll in miniature: the server holds the answer for a while, less than
  // the idle limit, and the exchange waits for it.
  server.on("GET", "/poll", Answer::json({{"state", "pending"}}).withDelay(600ms));
  HttpSession longPoll(2.0);
  HttpRequest request = get(server.base() + "/poll");
  // The smaller limit applies, here the session's 2 seconds, which leaves ample room for the 600
  // ms delay.
  request.timeout = 3.0;
  HttpResponse response = longPoll.perform(request);
  EXPECT_EQ(response.body, R"({"state":"pending"})");
}

TEST_F(Http, AStopRequestEndsAHeldRequestAtOnce) {
  server.on("GET", "/poll", Answer::json({}).held());
  std::stop_source stop;
  std::atomic<int> code{0};
  std::atomic<double> took{0};
  std::thread worker([&] {
    try {
      session.perform(get(server.base() + "/poll"), stop.get_token());
    } catch (const URLError& error) {
      code = error.code;
    }
  });
  // Waits until the server really holds the request, so the stop meets an exchange under way and
  // not one that has yet to be sent.
  ASSERT_TRUE(server.waitForHolding(1));
  auto start = Clock::now();
  stop.request_stop();
  // The worker must have finished before its code is read and the time is taken; the time measured
  // is that from the stop to the end of perform.
  worker.join();
  took = secondsSince(start);
  EXPECT_EQ(code, URLError::cancelled);
  EXPECT_LT(took, 1.0);
}

TEST_F(Http, AnAlreadyStoppedTokenSendsNothing) {
  std::stop_source stop;
  stop.request_stop();
  try {
    session.perform(get(server.base() + "/x"), stop.get_token());
    FAIL() << "performed";
  } catch (const URLError& error) {
    EXPECT_EQ(error.code, URLError::cancelled);
    EXPECT_TRUE(isCancel(error));
  }
  // A token stopped beforehand must be noticed before anything is sent, unlike the stop in the
  // middle of a request tested above.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Http, MapsConnectionFailures) {
  EXPECT_EQ(codeOf([&] { session.perform(get("http://127.0.0.1:" + std::to_string(closedPort()) + "/")); }),
            URLError::cannotConnectToHost);
  {
    // Bytes arrive but are not HTTP, which is told apart from a connection that closes without an
    // answer.
    RawServer junk("this is not HTTP at all\r\n\r\n");
    EXPECT_EQ(codeOf([&] { session.perform(get(junk.base() + "/")); }), URLError::badServerResponse);
  }
  {
    RawServer silent("");
    EXPECT_EQ(codeOf([&] { session.perform(get(silent.base() + "/")); }), URLError::networkConnectionLost);
  }
  {
    // The head promises 100 bytes and only 5 follow before the close. The cut-off body must be an
    // error and not a short success.
    RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort");
    EXPECT_EQ(codeOf([&] { session.perform(get(cut.base() + "/")); }), URLError::networkConnectionLost);
  }
}

TEST_F(Http, VerifiesTlsAlways) {
  UntrustedTlsServer tls;
  EXPECT_EQ(codeOf([&] { session.perform(get(tls.base() + "/")); }), URLError::serverCertificateUntrusted);
  // The handshake failed before a request was sent, so the handler never ran.
  EXPECT_EQ(tls.served(), 0);
  // A plain server spoken to over TLS.
  std::string plain = server.base();
  plain.replace(0, 4, "https");
  EXPECT_EQ(codeOf([&] { session.perform(get(plain + "/")); }), URLError::secureConnectionFailed);
}

TEST_F(Http, LimitsTheBody) {
  server.on("GET", "/big", Answer::text(200, std::string(1000, 'x')));
  HttpRequest request = get(server.base() + "/big");
  // The limit is inclusive: a body of exactly 1000 bytes passes with 1000 and fails with 999.
  request.maxBodyBytes = 1000;
  EXPECT_EQ(session.perform(request).body.size(), 1000u);
  request.maxBodyBytes = 999;
  EXPECT_EQ(codeOf([&] { session.perform(request); }), URLError::dataLengthExceedsMaximum);
  // Zero is a real limit that refuses any content; it does not mean unlimited.
  request.maxBodyBytes = 0;
  EXPECT_EQ(codeOf([&] { session.perform(request); }), URLError::dataLengthExceedsMaximum);
}

TEST_F(Http, StreamsTheBodyAndLetsTheReceiverStopIt) {
  // Five MiB and 7 bytes, so the body needs many chunks and does not end on a round block
  // boundary.
  std::string big(5 * 1024 * 1024 + 7, '\0');
  // The pattern repeats every 251 bytes, a prime, so blocks of a power-of-two size do not look
  // alike and a lost or swapped chunk shows up in the comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  server.serve("/file", big);

  std::string streamed;
  std::optional<long> statusFirst;
  HttpRequest request = get(server.base() + "/file");
  request.onResponse = [&](const HttpResponse& head) {
    // Nothing may have been streamed yet: the head has to be delivered before the first piece of
    // the body.
    EXPECT_TRUE(streamed.empty());
    statusFirst = head.status;
  };
  request.onData = [&](std::string_view chunk) {
    streamed.append(chunk);
    return true;
  };
  HttpResponse response = session.perform(request);
  EXPECT_EQ(statusFirst, 200);
  // With onData set the chunks go to the receiver alone and are not collected in the response as
  // well.
  EXPECT_TRUE(response.body.empty());
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of five megabytes.
  EXPECT_TRUE(streamed == big);

  request.onResponse = nullptr;
  // Returning false is the receiver's way to stop, and it is reported with the same code as a
  // cancelled request.
  request.onData = [](std::string_view) { return false; };
  EXPECT_EQ(codeOf([&] { session.perform(request); }), URLError::cancelled);

  // A type of its own shows that an exception thrown in a callback comes out of perform unchanged,
  // not turned into a URLError.
  struct Full : std::runtime_error {
    Full() : std::runtime_error("disk full") {}
  };
  request.onData = [](std::string_view) -> bool { throw Full(); };
  EXPECT_THROW(session.perform(request), Full);
  request.onData = nullptr;
  request.onResponse = [](const HttpResponse&) { throw Full(); };
  EXPECT_THROW(session.perform(request), Full);
}

TEST(HttpRedirect, IsAllowedOnlyToHttpsOrWithinTheSameLoopbackOrigin) {
  struct Case {
    const char* from;
    const char* to;
    bool allowed;
  };
  for (const Case& c : std::vector<Case>{
           {"http://127.0.0.1:8787/a", "http://127.0.0.1:8787/b", true},
           {"http://localhost:8787/a", "http://LOCALHOST:8787/b", true},
           {"http://[::1]:8787/a", "http://[::1]:8787/b", true},
           {"https://vesk.example/a", "https://other.example/b", true},
           {"http://127.0.0.1:8787/a", "https://127.0.0.1:8443/b", true},
           {"https://vesk.example/a", "http://vesk.example/b", false},
           {"http://vesk.example/a", "http://vesk.example/b", false},
           {"http://127.0.0.1:8787/a", "http://127.0.0.1:8788/b", false},
           {"http://127.0.0.1:8787/a", "http://localhost:8787/b", false},
           {"http://127.0.0.2:8787/a", "http://127.0.0.2:8787/b", false},  // not this computer by the one rule
           {"http://127.0.0.1/a", "http://127.0.0.1:80/b", true},
           {"http://127.0.0.1:8787/a", "ftp://127.0.0.1:8787/b", false},
           {"http://127.0.0.1:8787/a", "vesk://paired?pair=p", false},
           {"http://127.0.0.1:8787/a", "not a url", false},
       }) {
    EXPECT_EQ(redirectAllowed(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
  }
}

TEST_F(Http, FollowsRedirectsByThePolicy) {
  server.on("GET", "/moved", Answer::redirect(302, "/here?x=1"));
  server.on("GET", "/here", Answer::json({{"here", true}}));
  HttpResponse followed = session.perform(get(server.base() + "/moved"));
  EXPECT_EQ(followed.status, 200);
  // The response carries the address finally reached, not the one asked for.
  EXPECT_EQ(followed.url, server.base() + "/here?x=1");
  EXPECT_EQ(followed.body, R"({"here":true})");

  HttpRequest notFollowed = get(server.base() + "/moved");
  notFollowed.followRedirects = false;
  HttpResponse itself = session.perform(notFollowed);
  // With following turned off, the redirect is returned as an ordinary response and its Location
  // is left to the caller.
  EXPECT_EQ(itself.status, 302);
  EXPECT_EQ(itself.header("Location"), "/here?x=1");

  // Plain http elsewhere, even to this machine under another name, answers as itself.
  std::string elsewhere = "http://localhost:" + std::to_string(server.port()) + "/here";
  server.on("GET", "/away", Answer::redirect(301, elsewhere));
  EXPECT_EQ(session.perform(get(server.base() + "/away")).status, 301);
  server.on("GET", "/ftp", Answer::redirect(302, "ftp://127.0.0.1/x"));
  EXPECT_EQ(session.perform(get(server.base() + "/ftp")).status, 302);
  // The one request is from the followed redirect at the start. The /away target names this same
  // server's port, so following it could have raised the count.
  EXPECT_EQ(server.count("GET", "/here"), 1u);

  // https is followed, and still verified.
  UntrustedTlsServer tls;
  server.on("GET", "/secure", Answer::redirect(302, tls.base() + "/x"));
  // The certificate error, in place of a 302, proves that the redirect was followed and that the
  // new connection was verified too.
  EXPECT_EQ(codeOf([&] { session.perform(get(server.base() + "/secure")); }), URLError::serverCertificateUntrusted);
}

TEST_F(Http, ARedirectKeepsOrDropsTheBodyAsTheStatusSays) {
  server.on("POST", "/see-other", Answer::redirect(303, "/landing"));
  server.on("POST", "/temporary", Answer::redirect(307, "/landing"));
  // The route takes any method, so the recorded request can show which one the client chose after
  // the redirect.
  server.on("*", "/landing", Answer::json({}));
  HttpRequest request = get(server.base() + "/see-other");
  request.method = "POST";
  request.body = R"({"a":1})";
  request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer t"}};

  session.perform(request);
  auto landed = server.last("*", "/landing");
  ASSERT_TRUE(landed);
  // A 303 turns the POST into a GET, which drops the body and with it the Content-Type that
  // described it.
  EXPECT_EQ(landed->method, "GET");
  EXPECT_EQ(landed->body, "");
  EXPECT_FALSE(landed->header("Content-Type"));
  EXPECT_EQ(landed->header("Authorization"), "Bearer t");  // the same origin

  request.url = server.base() + "/temporary";
  session.perform(request);
  landed = server.last("*", "/landing");
  // A 307 asks for the same request again, so method, body and content type must all survive.
  EXPECT_EQ(landed->method, "POST");
  EXPECT_EQ(landed->body, R"({"a":1})");
  EXPECT_EQ(landed->header("Content-Type"), "application/json");
}

TEST_F(Http, StopsARedirectLoop) {
  server.on("GET", "/loop", Answer::redirect(302, "/loop"));
  EXPECT_EQ(codeOf([&] { session.perform(get(server.base() + "/loop")); }), URLError::httpTooManyRedirects);
  // The first request plus 16 followed redirects; the next redirect raises the error without being
  // fetched.
  EXPECT_EQ(server.count("GET", "/loop"), 17u);
}

}  // namespace
}  // namespace vesk
