// Writes the page's icons from the game's own pictures, for its manifest and its tab:
// make_web_icons DIR writes DIR/icon-192.png, DIR/icon-512.png and DIR/icon.svg. Built for
// Node and run by the browser's build.
#include <fstream>
#include <iostream>
#include <string>

#include "hosts/common/icon.h"
#include "hosts/web/palette_png.h"

namespace {

bool write_file(const std::string& name, const std::string& bytes) {
  std::ofstream file(name, std::ios::binary);
  file << bytes;
  file.close();
  if (!file) std::cerr << "make_web_icons: cannot write " << name << '\n';
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_web_icons DIR\n";
    return 2;
  }
  const std::string dir = argv[1];
  for (const int size : {192, 512}) {
    const nailfall::IconPicture icon = nailfall::icon_picture(size);
    const std::string name = dir + "/icon-" + std::to_string(size) + ".png";
    if (!write_file(name, nailfall::palette_png(size, size, icon.colours))) return 1;
  }
  return write_file(dir + "/icon.svg", nailfall::icon_svg()) ? 0 : 1;
}
