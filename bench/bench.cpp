// The measuring half of scripts/bench.
//   vesk-bench call BASE
//       makes one ServerAPI call (macAppInfo) to BASE and exits: 0 when it answered.
//   vesk-bench compare NAME LABEL_A LABEL_B ROUNDS RUNS -- COMMAND_A... -- COMMAND_B...
//       runs both commands side by side: each round runs A then B, RUNS times each,
//       and keeps each one's mean; prints one line with the median of the rounds:
//       "NAME LABEL_A=<ms>ms LABEL_B=<ms>ms ratio=<A/B>".
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/server_api.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Command = std::vector<std::string>;

// Seconds one run of the command takes, its output thrown away.
double timeRun(const Command& command) {
  std::vector<char*> argv;
  for (const auto& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto start = Clock::now();
  pid_t pid = 0;
  int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) throw std::runtime_error("can't start " + command[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(command[0] + " failed");
  return seconds;
}

double mean(const Command& command, int runs) {
  double total = 0;
  for (int i = 0; i < runs; ++i) total += timeRun(command);
  return total / runs;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int compare(const std::vector<std::string>& args) {
  // NAME LABEL_A LABEL_B ROUNDS RUNS -- A... -- B...
  if (args.size() < 9 || args[5] != "--") return 2;
  auto split = std::find(args.begin() + 6, args.end(), "--");
  Command a(args.begin() + 6, split);
  if (split == args.end() || a.empty() || split + 1 == args.end()) return 2;
  Command b(split + 1, args.end());
  int rounds = std::max(1, std::stoi(args[3]));
  int runs = std::max(1, std::stoi(args[4]));
  timeRun(a);  // warm the caches
  timeRun(b);
  std::vector<double> as, bs;
  for (int round = 0; round < rounds; ++round) {
    as.push_back(mean(a, runs));
    bs.push_back(mean(b, runs));
  }
  double ma = median(as), mb = median(bs);
  std::printf("%s %s=%.3fms %s=%.3fms ratio=%.2f\n", args[0].c_str(), args[1].c_str(), ma * 1e3, args[2].c_str(),
              mb * 1e3, ma / mb);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 2 && args[0] == "call") {
      vesk::ServerAPI(args[1]).macAppInfo();
      return 0;
    }
    if (!args.empty() && args[0] == "compare") {
      int code = compare(std::vector<std::string>(args.begin() + 1, args.end()));
      if (code == 2) std::fprintf(stderr, "usage: vesk-bench compare NAME A B ROUNDS RUNS -- A... -- B...\n");
      return code;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vesk-bench: %s\n", error.what());
    return 1;
  }
  std::fprintf(stderr, "usage: vesk-bench call BASE | compare ...\n");
  return 2;
}
