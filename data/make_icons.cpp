// Writes the program's icons from the game's own pictures: make_icons DIR writes
// DIR/SIZExSIZE/nailfall.png for each size of the icon theme and DIR/nailfall.svg.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "hosts/common/icon.h"
#include "hosts/common/png_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_icons DIR\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const std::filesystem::path sized = dir / (std::to_string(size) + "x" + std::to_string(size));
    std::filesystem::create_directories(sized);
    const nailfall::IconPicture icon = nailfall::icon_picture(size);
    const std::string problem =
        nailfall::write_png((sized / "nailfall.png").string(), size, size, icon.colours);
    if (!problem.empty()) {
      std::cerr << "make_icons: " << problem << '\n';
      return 1;
    }
  }
  std::ofstream svg(dir / "nailfall.svg");
  svg << nailfall::icon_svg();
  svg.close();
  if (!svg) {
    std::cerr << "make_icons: cannot write " << (dir / "nailfall.svg").string() << '\n';
    return 1;
  }
  return 0;
}
