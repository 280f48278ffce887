#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/constants.hpp"

// The process entry. Modes beyond --version arrive with the subsystems that run them.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (!args.empty() && args[0] == "--version") {
    std::printf("Vesk for Mac %s\n", vesk::VERSION);
    std::exit(0);
  }
  if (!args.empty() && args[0] == "--pair" && args.size() == 1) {
    std::printf("usage: Vesk --pair https://SERVER\n");
    std::exit(2);
  }
  if (!args.empty() && args[0] == "--sign-in" && args.size() == 1) {
    std::printf("usage: Vesk --sign-in https://SERVER [--no-server]\n");
    std::exit(2);
  }
  if (!args.empty() && args[0] == "--check-update" && args.size() == 1) {
    std::printf("usage: Vesk --check-update PATH.dmg\n");
    std::exit(2);
  }
  std::fprintf(stderr, "vesk: the menu-bar application is not built yet\n");
  return 1;
}
