/*
 * Encodes a picture of palette indexes as a 16-colour PNG through libpng. A check of the pixel
 * count comes first, then the file is opened, the header and palette are written, and the rows are
 * packed and written one by one. Every failure comes back as text for the caller, and an empty
 * string means success.
 */
#include "host/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace nailfall {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string write_png(const std::string& path, int width, int height,
                      std::span<const std::uint8_t> colours) {
  // Checked before the file is opened, so a mismatched call leaves an existing file at that path
  // untouched.
  if (width <= 0 || height <= 0 ||
      colours.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    return "picture size does not match its pixels";
  }
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return path + ": " + std::strerror(errno);

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // A null info covers both failed allocations.
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return "out of memory for the PNG encoder";
  }
  std::vector<png_byte> row(static_cast<std::size_t>(width + 1) / 2);
  // libpng reports errors by jumping back here. The file and the row buffer are created above this
  // point, so the jump skips no destructor.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return path + ": the PNG could not be written";
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 4,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[16];
  for (int i = 0; i < 16; ++i) {
    palette[i] = {kPalette[static_cast<std::size_t>(i)].r, kPalette[static_cast<std::size_t>(i)].g,
                  kPalette[static_cast<std::size_t>(i)].b};
  }
  png_set_PLTE(png, info, palette, 16);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    // The pixels are OR-ed in, so the last row's bits must go first.
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < width; ++x) {
      const std::uint8_t c = colours[static_cast<std::size_t>(y * width + x)] & 0x0F;
      // Two pixels share a byte, the left one in the high half: colours 14 and 3 give 0xE3. With
      // an odd width the last low half stays 0.
      row[static_cast<std::size_t>(x / 2)] |= static_cast<png_byte>(x % 2 ? c : c << 4);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Pushes out what stdio still buffers while a failure can be reported; the closer returns
  // nothing.
  if (std::fflush(file.get()) != 0) return path + ": " + std::strerror(errno);
  return {};
}

std::string write_page_png(const std::string& path, const Page& page) {
  return write_png(path, kScreenWidth, kScreenHeight, page);
}

}  // namespace nailfall
