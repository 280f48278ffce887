// The one line the command line reads from standard input: read in blocks, bounded.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "core/cli.hpp"

namespace vesk {
namespace {

// Standard input from a socket for the scope, fed by `feed` on a thread of its own;
// the feeder's sends fail once the reader is gone.
class FedStandardInput {
 public:
  explicit FedStandardInput(std::function<void(int)> feed) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) throw std::runtime_error("socketpair");
    saved_ = ::dup(STDIN_FILENO);
    ::dup2(pair[0], STDIN_FILENO);
    ::close(pair[0]);
    writer_ = pair[1];
    feeder_ = std::thread([this, feed = std::move(feed)] {
      feed(writer_);
      ::shutdown(writer_, SHUT_WR);
    });
  }
  ~FedStandardInput() {
    ::dup2(saved_, STDIN_FILENO);  // the reading end goes: the feeder's sends fail
    ::close(saved_);
    feeder_.join();
    ::close(writer_);
  }

 private:
  int saved_ = -1;
  int writer_ = -1;
  std::thread feeder_;
};

void send(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::optional<std::string> lineOf(const std::string& input) {
  FedStandardInput in([&](int fd) { send(fd, input); });
  return CLI::readLine();
}

TEST(StandardInput, OneLineIsReadWithoutItsEnd) {
  struct Case {
    std::string input;
    std::optional<std::string> line;
  };
  const std::string longest(CLI::STDIN_LINE_LIMIT, 'a');
  const std::vector<Case> cases = {
      {"vesk://paired?pair=p&grant=g\nmore lines\n", "vesk://paired?pair=p&grant=g"},
      {"no line end", "no line end"},
      {"crlf\r\n", "crlf"},
      {"\n", ""},
      {"", std::nullopt},
      {longest + "\n", longest},
      {longest + "a\n", std::nullopt},
      {longest + "a", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(lineOf(c.input), c.line) << c.input.substr(0, 40);
}

TEST(StandardInput, AHundredMegabyteLineEndsAtTheBoundWithoutBeingReadWhole) {
  std::size_t sent = 0;
  auto started = std::chrono::steady_clock::now();
  std::optional<std::string> line;
  {
    FedStandardInput in([&](int fd) {
      const std::string block(1 << 20, 'x');
      for (int i = 0; i < 100; ++i) {
        ssize_t n = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
      }
    });
    line = CLI::readLine();
  }
  EXPECT_FALSE(line);
  EXPECT_LT(sent, std::size_t{100} << 20) << "the whole line was taken in";
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

}  // namespace
}  // namespace vesk
