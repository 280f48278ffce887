// vesk-screens OUTDIR: draws every window of the interface and the status-menu
// header, in the light and the dark appearance, one PNG each at twice the size
// in points.
#include <exception>
#include <filesystem>
#include <iostream>

#include "screens/scenes.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cout << "usage: vesk-screens OUTDIR\n";
    return 2;
  }
  try {
    std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    for (const auto& screen : vesk::screens::allScreens()) {
      for (const auto& appearance : vesk::screens::appearances()) {
        std::filesystem::path file = out / vesk::screens::fileName(screen, appearance);
        vesk::screens::picture(screen, appearance.appearance).writePNG(file);
        std::cout << file.string() << "\n";
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "vesk-screens: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
