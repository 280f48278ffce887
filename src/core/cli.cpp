/*
 * Runs pairing, sign-in and status as command-line modes that answer in JSON lines on standard
 * output and report failures as a sentence on standard error. Pairing and sign-in are a dialogue:
 * a "sign_in" line gives the page to open, then one line of standard input must bring back the
 * address the browser ended on, and a last line holds the result. The bodies run through
 * CLI::wait, which turns an exception into exit code 1.
 */
#include "core/cli.hpp"

#include <unistd.h>

#include <exception>
#include <thread>

#include "base/errors.hpp"
#include "base/fd.hpp"
#include "core/core.hpp"
#include "foundation/constants.hpp"
#include "foundation/json_fields.hpp"
#include "foundation/normalize_server.hpp"

namespace vesk {
namespace {

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

std::string trimSpacesAndTabs(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isSpaceOrTab(text[begin])) ++begin;
  while (end > begin && isSpaceOrTab(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The address the browser ended on, as the person pasted it; `missing` is the
// sentence for no line or no address.
Url readAddress(const char* missing) {
  std::optional<std::string> line = CLI::readLine();
  if (!line) throw ServerError(0, missing);
  std::string text = trimSpacesAndTabs(*line);
  // An empty text is itself a valid URI reference, so it is ruled out before parsing; a blank line
  // then gets the same error as no line.
  std::optional<Url> url = text.empty() ? std::nullopt : Url::parse(text);
  if (!url) throw ServerError(0, missing);
  return *url;
}

// The address-error object of --pair and --sign-in; the operand as typed.
void refuseAddress(const std::string& operand) { CLI::out({{"error", "not a server address: " + operand}}); }

std::string phaseWord(const Phase& phase) {
  if (phase.is<OtherInstall>()) return "other_install";
  if (phase.is<Connecting>()) return "connecting";
  if (phase.is<Connected>()) return "connected";
  if (phase.is<Offline>()) return "offline";
  if (phase.is<Removed>()) return "removed";
  // Any phase not tested above is reported as "not_paired", so a new kind of phase needs its own
  // test here.
  return "not_paired";
}

// The name held by the three phases that carry one; for the others `status` leaves the "name" key
// out.
std::optional<std::string> phaseName(const Phase& phase) {
  if (const auto* p = std::get_if<Connected>(&phase)) return p->name;
  if (const auto* p = std::get_if<Offline>(&phase)) return p->name;
  if (const auto* p = std::get_if<Removed>(&phase)) return p->name;
  return std::nullopt;
}

// An account can be held without a token, and that counts as not signed in.
bool hasDeviceToken(const Core& core) {
  std::optional<Account> kept = core.account();
  return kept && kept->token().has_value();
}

}  // namespace

void CLI::out(const nlohmann::json& object) {
  std::string line;
  try {
    line = json::compactEscapingSlash(object);
  } catch (const std::exception&) {
    // An object that can't be turned into text still gives the reader a line, an empty one.
    line.clear();
  }
  writeAll(STDOUT_FILENO, line + "\n");
}

int CLI::wait(const std::function<void()>& body) {
  int code = 0;
  // Exceptions are caught inside the thread, since one that left it would end the process through
  // std::terminate. The join lets the thread use `body` and `code` by reference without a lock.
  std::thread task([&] {
    try {
      body();
    } catch (const std::exception& error) {
      writeAll(STDERR_FILENO, "vesk: " + say(error) + "\n");
      code = 1;
    } catch (...) {
      writeAll(STDERR_FILENO, "vesk: unknown error\n");
      code = 1;
    }
  });
  task.join();
  return code;
}

std::optional<std::string> CLI::readLine() {
  // Only one line is ever read per run, so what follows it in a block is dropped.
  std::string line;
  bool any = false;
  char buffer[4096];
  for (;;) {
    ssize_t n = readSome(STDIN_FILENO, buffer, sizeof buffer);
    // End of input and a failed read both end the loop; bytes gathered before that still count as
    // the line, even without a line feed.
    if (n <= 0) break;
    any = true;
    std::string_view block(buffer, static_cast<std::size_t>(n));
    std::size_t end = block.find('\n');
    // Without a line feed `end` is npos, and substr then takes the whole block.
    line.append(block.substr(0, end));
    // Tested after each block, so the text held never passes the limit by more than one buffer. A
    // line of 65536 bytes is accepted and one of 65537 refused, a trailing carriage return
    // included in the count.
    if (line.size() > STDIN_LINE_LIMIT) return std::nullopt;
    if (end != std::string_view::npos) break;
  }
  // A lone line feed is an empty line, not an absent one.
  if (!any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int CLI::pair(Core& core, const std::string& server) {
  std::optional<std::string> normalized = normalizeServer(server);
  if (!normalized) {
    refuseAddress(server);
    // Exit code 2 marks a refused operand, found before any thread starts or any input is read.
    return 2;
  }
  return wait([&] {
    auto signIn = [](const Url& page) {
      out({{"sign_in", page.toString()}});
      return readAddress("no callback URL on stdin");
    };
    Paired paired = core.pair(*normalized, signIn);
    // An absent `again` is reported as false.
    out({{"name", paired.name}, {"server", paired.server}, {"again", paired.again.value_or(false)}});
  });
}

int CLI::signIn(Core& core, const std::string& server, bool server_too) {
  std::optional<std::string> normalized = normalizeServer(server);
  if (!normalized) {
    refuseAddress(server);
    return 2;
  }
  return wait([&] {
    DeviceSignIn attempt(*normalized, "mac-" + core.clientID());
    auto open = [](const Url& page, std::stop_token) {
      out({{"sign_in", page.toString()}});
      return readAddress("no address on stdin");
    };
    SignedIn signedIn = attempt.run(open, [] {}, {});
    // This comes before pairing, which needs the account it returns. If pairing then throws, the
    // exit code is 1 and no result line is printed, although this step is already done.
    Account kept = core.keepSignIn(signedIn, *normalized);
    nlohmann::json result = {
        {"signed_in", true}, {"device_id", kept.deviceID}, {"name", kept.name.value_or("")}, {"server", *normalized}};
    if (server_too) {
      Paired paired = core.pairWithDevice(kept);
      result["server_name"] = paired.name;
      result["again"] = paired.again.value_or(false);
    }
    out(result);
  });
}

int CLI::status(Core& core) {
  return wait([&] {
    // Taken once, so that the line, the word and the name in the result describe the same phase.
    Phase phase = core.phase();
    nlohmann::json result = {{"line", phase.line()},
                             {"phase", phaseWord(phase)},
                             {"server", core.server()},
                             {"version", VERSION},
                             {"signed_in", hasDeviceToken(core)}};
    if (std::optional<std::string> name = phaseName(phase)) result["name"] = *name;
    out(result);
  });
}

}  // namespace vesk
