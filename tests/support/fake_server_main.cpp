// The fake service on its own, for trying the command line by hand:
//   vesk-fake-server [PORT]     (8787 unless given; 0 picks a free port)
// prints its address on the first line and serves until interrupted.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "support/fake_server.hpp"

int main(int argc, char** argv) {
  int port = 8787;
  if (argc > 2 || (argc == 2 && std::string(argv[1]).find_first_not_of("0123456789") != std::string::npos)) {
    std::fprintf(stderr, "usage: vesk-fake-server [PORT]\n");
    return 2;
  }
  if (argc == 2) port = std::stoi(argv[1]);

  // Blocked before any thread starts, so every thread leaves them to sigwait.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    vesk::test::FakeServer server(port);
    std::printf("%s\n", server.base().c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vesk-fake-server: %s\n", error.what());
    return 1;
  }
  return 0;
}
