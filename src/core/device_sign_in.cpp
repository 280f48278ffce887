/*
 * Signs this computer in with the server by running two threads at once: one shows the sign-in
 * page and claims the grant it comes back with, the other long-polls until the token arrives.
 * run() gets the code from the server, starts both, and takes their results from a queue guarded
 * by a mutex. The token comes from the polling thread alone; the browser thread contributes only
 * its completion or an error. The first token or error settles the attempt, and both threads are
 * joined before run() returns or throws.
 */
#include "core/device_sign_in.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "base/system.hpp"
#include "foundation/constants.hpp"

namespace vesk {
namespace {

constexpr std::chrono::milliseconds RETRY_PAUSE{2000};
constexpr int RETRIES = 3;

void sleepUnlessStopped(std::chrono::milliseconds delay, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // The predicate is constantly false, so a spurious wake-up goes back to waiting and only the
  // delay or a stop request ends it.
  wake.wait_for(lock, stop, delay, [] { return false; });
  if (stop.stop_requested()) throw CancellationError();
}

void throwIfStopped(const std::stop_token& stop) {
  if (stop.stop_requested()) throw CancellationError();
}

// Tells a final answer from a passing one: 403 is a refusal, while 429, 503 and status 0 are worth
// another poll.
bool isRefusal(const ServerError& error) { return error.status != 0 && error.status != 429 && error.status < 500; }

// A value of the sign-in page's query, encoded the way the platform's URL
// components write query items, except that "+" is encoded too so that no
// server reads it as a blank.
std::string queryValue(std::string_view text) { return percentEncode(text, "-._~!$'()*,;:@/?"); }

// One code point of UTF-8 ends where the next one that is not a continuation byte begins.
std::size_t codePointEnd(std::string_view text, std::size_t start) {
  // Taking the first byte unconditionally keeps the caller's loop moving even on a stray
  // continuation byte. For "é" (C3 A9) at 0, end goes from 1 to 2.
  std::size_t end = start + 1;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  return end;
}

}  // namespace

std::string SignInError::sentence(Kind kind) {
  switch (kind) {
    case ended: return "That sign-in took too long. Sign in again.";
    case tooOld: return "This Vesk server is too old for the Mac app's sign-in: update it first.";
    case badReturn: return "The sign-in came back without this sign-in's grant. Sign in again.";
  }
  return {};
}

SignInError::SignInError(Kind kind_) : Error(sentence(kind_)), kind(kind_) {}

std::optional<SignInReturn> parseSignInReturn(const Url& url) {
  if (url.scheme != std::optional<std::string>(SIGNIN_SCHEME)) return std::nullopt;
  if (url.host != std::optional<std::string>("paired")) return std::nullopt;
  auto items = url.queryItems();
  if (!items || items->empty()) return std::nullopt;
  // The first item of a name counts, and a missing value reads like an absent item: "pair=&pair=x"
  // gives no pair.
  auto first = [&](std::string_view name) -> std::string {
    for (const Url::QueryItem& item : *items) {
      if (item.name == name) return item.value.value_or("");
    }
    return {};
  };
  std::string pair = first("pair");
  if (pair.empty()) return std::nullopt;
  std::string grant = first("grant");
  // A grant wins over an error when the address carries both.
  if (!grant.empty()) return SignInReturn{pair, grant};
  if (!first("error").empty()) return SignInReturn{pair, std::nullopt};
  return std::nullopt;
}

std::string DeviceSignIn::computerNameOf(std::string_view reported) {
  if (reported.empty()) return "Mac";
  std::size_t end = 0;
  // Counts code points, not bytes, so a character is never cut in half: 70 two-byte letters leave
  // 60, in 120 bytes.
  for (int count = 0; count < 60 && end < reported.size(); ++count) end = codePointEnd(reported, end);
  return std::string(reported.substr(0, end));
}

std::string DeviceSignIn::computerName() { return computerNameOf(vesk::computerName().value_or("")); }

// api is built from the member server, since server_ has already been moved from; this relies on
// server being declared before api.
DeviceSignIn::DeviceSignIn(std::string server_, std::string client_, Pause pause)
    : server(std::move(server_)),
      api(server),
      client(std::move(client_)),
      pause_(pause ? std::move(pause) : Pause(sleepUnlessStopped)) {}

Url DeviceSignIn::page(const DeviceStart& start) const {
  std::string text = server + "/pair?pair=" + queryValue(start.pair) + "&code=" + queryValue(start.code);
  std::optional<Url> url = Url::parse(text);
  if (!url || !url->scheme || !url->host) throw ServerError(0, "bad sign-in address");
  return *url;
}

SignedIn DeviceSignIn::run(const Open& open, const std::function<void()>& cancelSheet, const Progress& progress,
                           std::stop_token stop) {
  throwIfStopped(stop);
  DeviceStart start = api.deviceStart(client, computerName(), stop);
  // A server that leaves the flag out counts as too old, and this is settled before any page is
  // shown.
  if (!start.signin.value_or(false)) throw SignInError(SignInError::tooOld);
  Url address = page(start);
  if (progress) progress("Waiting for you to sign in\u2026");

  // Each child reports once: a token, nothing, or its error.
  struct Outcome {
    std::optional<SignedIn> signedIn;
    std::exception_ptr error;
  };
  // Declared before the threads, so that they outlive them: a jthread's destructor stops and joins
  // its thread, which may still be reporting.
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<Outcome> outcomes;
  auto report = [&](Outcome outcome) {
    std::lock_guard lock(mutex);
    outcomes.push_back(std::move(outcome));
    arrived.notify_one();
  };

  std::jthread poll([&](std::stop_token own) {
    try {
      report({waitForToken(start, own), nullptr});
    } catch (...) {
      // An exception leaving a thread's function would end the process, so it travels through the
      // queue to run().
      report({std::nullopt, std::current_exception()});
    }
  });
  std::jthread browser([&](std::stop_token own) {
    try {
      Url back = open(address, own);
      // The page may come back just as a stop arrives; checking here keeps a late return from
      // claiming the grant.
      throwIfStopped(own);
      finish(start, back, own);
      if (progress) progress("Signing in\u2026");
      report({});
    } catch (...) {
      report({std::nullopt, std::current_exception()});
    }
  });
  auto stopBoth = [&] {
    poll.request_stop();
    browser.request_stop();
  };
  auto endBoth = [&] {
    stopBoth();
    if (poll.joinable()) poll.join();
    if (browser.joinable()) browser.join();
  };
  // Passes the caller's stop on to both threads, at once if it was requested already. run() then
  // wakes through the error a stopped thread reports.
  std::stop_callback cancelled(stop, stopBoth);

  for (int remaining = 2; remaining > 0; --remaining) {
    Outcome outcome;
    {
      std::unique_lock lock(mutex);
      arrived.wait(lock, [&] { return !outcomes.empty(); });
      outcome = std::move(outcomes.front());
      outcomes.pop_front();
    }
    if (outcome.error) {
      endBoth();
      std::rethrow_exception(outcome.error);
    }
    if (outcome.signedIn) {
      // Must come before the join, which waits for open to return while the page may still be
      // showing.
      if (cancelSheet) cancelSheet();
      endBoth();
      return *outcome.signedIn;
    }
  }
  endBoth();
  throw SignInError(SignInError::ended);
}

SignedIn DeviceSignIn::waitForToken(const DeviceStart& start, std::stop_token stop) {
  throwIfStopped(stop);
  int failures = 0;
  for (;;) {
    std::optional<DevicePoll> answer;
    std::exception_ptr failure;
    try {
      answer = api.devicePoll(start.pair, start.secret, DEVICE_POLL_WAIT, stop);
    } catch (...) {
      failure = std::current_exception();
    }
    if (answer) {
      if (answer->state == "approved") {
        bool proper = answer->token && answer->token->rfind(DEVICE_TOKEN_PREFIX, 0) == 0 && answer->device_id;
        if (!proper) throw SignInError(SignInError::ended);
        return SignedIn{*answer->token, *answer->device_id, answer->name};
      }
      if (answer->state != "pending") throw SignInError(SignInError::ended);
      // Only consecutive failures count, so a long wait with an occasional dropped poll goes on.
      failures = 0;
      throwIfStopped(stop);
      continue;
    }
    ++failures;
    // Rethrown to sort the failure by type: whatever no handler throws on falls through to the
    // retry below.
    try {
      std::rethrow_exception(failure);
    } catch (const ServerError& error) {
      if (error.status == 404) throw SignInError(SignInError::ended);
      if (isRefusal(error)) throw;
    } catch (const SignInError&) {
      throw;
    } catch (const std::exception& error) {
      if (isCancel(error)) throw CancellationError();
    }
    // A passing failure: the connection, a busy or failing server, an answer
    // that did not decode. Three retries in a row, then the failure stands.
    if (failures > RETRIES) std::rethrow_exception(failure);
    // With RETRIES at 3, failures 1 to 3 each pause here and the fourth in a row is thrown.
    pause_(RETRY_PAUSE, stop);
    throwIfStopped(stop);
  }
}

void DeviceSignIn::finish(const DeviceStart& start, const Url& back, std::stop_token stop) {
  std::optional<SignInReturn> parsed = parseSignInReturn(back);
  // The pair ties the return to this attempt: one from another sign-in is turned away before the
  // secret and grant are sent.
  if (!parsed || parsed->pair != start.pair) throw SignInError(SignInError::badReturn);
  if (!parsed->grant) throw SignInError(SignInError::ended);
  api.deviceClaim(start.pair, start.secret, *parsed->grant, stop);
}

}  // namespace vesk
