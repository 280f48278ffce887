// The measuring half of scripts/bench.
//   vesk-bench call BASE
//       makes one ServerAPI call (macAppInfo) to BASE and exits: 0 when it answered.
//   vesk-bench compare NAME ROUNDS RUNS -- LABEL_A COMMAND_A... -- LABEL_B COMMAND_B... [-- LABEL_C COMMAND_C...]...
//       runs the commands side by side: each round runs each in turn, RUNS times
//       each, and keeps each one's mean; prints one line with the medians of the
//       rounds and A's ratio to each of the others, to B first:
//       "NAME LABEL_A=<ms>ms LABEL_B=<ms>ms LABEL_C=<ms>ms ratio=<A/B> ratio_LABEL_C=<A/C>".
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

struct Timed {
  std::string label;
  Command command;
  std::vector<double> rounds;
};

int compare(const std::vector<std::string>& args) {
  // NAME ROUNDS RUNS (-- LABEL COMMAND...)...
  if (args.size() < 3 || (args.size() > 3 && args[3] != "--")) return 2;
  std::vector<Timed> timed;
  for (auto at = args.begin() + 3; at != args.end();) {
    auto end = std::find(at + 1, args.end(), "--");
    if (end - at < 3) return 2;  // "--", a label and at least the program
    timed.push_back({*(at + 1), Command(at + 2, end), {}});
    at = end;
  }
  if (timed.size() < 2) return 2;
  int rounds = std::max(1, std::stoi(args[1]));
  int runs = std::max(1, std::stoi(args[2]));
  for (const auto& each : timed) timeRun(each.command);  // warm the caches
  for (int round = 0; round < rounds; ++round) {
    for (auto& each : timed) each.rounds.push_back(mean(each.command, runs));
  }
  std::string line = args[0];
  std::vector<double> medians;
  char figure[64];
  for (const auto& each : timed) {
    medians.push_back(median(each.rounds));
    std::snprintf(figure, sizeof figure, "=%.3fms", medians.back() * 1e3);
    line += " " + each.label + figure;
  }
  for (std::size_t i = 1; i < timed.size(); ++i) {
    std::snprintf(figure, sizeof figure, "=%.2f", medians[0] / medians[i]);
    line += (i == 1 ? std::string(" ratio") : " ratio_" + timed[i].label) + figure;
  }
  std::printf("%s\n", line.c_str());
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
      if (code == 2) {
        std::fprintf(stderr, "usage: vesk-bench compare NAME ROUNDS RUNS -- A CMD... -- B CMD... [-- C CMD...]...\n");
      }
      return code;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vesk-bench: %s\n", error.what());
    return 1;
  }
  std::fprintf(stderr, "usage: vesk-bench call BASE | compare ...\n");
  return 2;
}
