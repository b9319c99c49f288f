#include "hosts/common/png_writer.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hosts/common/plain_file.h"

namespace nailfall {
namespace {

// Writes the rows, two pixels a byte; libpng reports a failure by longjmp to its caller.
void write_rows(png_structp png, int width, int height, std::span<const std::uint8_t> colours,
                std::vector<png_byte>& row) {
  for (int y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < width; ++x) {
      const std::uint8_t c = colours[static_cast<std::size_t>(y * width + x)] & 0x0F;
      row[static_cast<std::size_t>(x / 2)] |= static_cast<png_byte>(x % 2 ? c : c << 4);
    }
    png_write_row(png, row.data());
  }
}

// Encodes the picture; false when libpng failed (it reports that by longjmp to here, so this
// function keeps no locals of its own).
bool encode(png_structp png, png_infop info, std::FILE* file, int width, int height,
            std::span<const std::uint8_t> colours, png_color* palette, std::vector<png_byte>& row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 4,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette, 16);
  png_write_info(png, info);
  write_rows(png, width, height, colours, row);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

namespace {

// Writes the picture to the file opened as `how` asks.
std::string write_png_file(const std::string& path, PlainOpen how, int width, int height,
                           std::span<const std::uint8_t> colours) {
  if (width <= 0 || height <= 0 ||
      colours.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    return "picture size does not match its pixels";
  }
  std::string opened;
  const int fd = open_plain_file(path, how, opened);
  if (fd < 0) return opened;
  std::FILE* file = fdopen(fd, "wb");
  if (!file) {
    const int error = errno;
    close(fd);
    return path + ": " + std::strerror(error);
  }

  std::string problem;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    problem = "out of memory for the PNG encoder";
  } else {
    std::vector<png_byte> row(static_cast<std::size_t>(width + 1) / 2);
    png_color palette[16];
    for (std::size_t i = 0; i < 16; ++i) {
      palette[i] = {kPalette[i].r, kPalette[i].g, kPalette[i].b};
    }
    if (!encode(png, info, file, width, height, colours, palette, row)) {
      problem = path + ": the PNG could not be written";
    }
  }
  png_destroy_write_struct(&png, info ? &info : nullptr);
  if (std::fclose(file) != 0 && problem.empty()) problem = path + ": " + std::strerror(errno);
  // A picture only partly written is no picture.
  if (!problem.empty()) std::remove(path.c_str());
  return problem;
}

}  // namespace

std::string write_png(const std::string& path, int width, int height,
                      std::span<const std::uint8_t> colours) {
  return write_png_file(path, PlainOpen::write, width, height, colours);
}

std::string write_page_png(const std::string& path, const Page& page) {
  return write_png(path, kScreenWidth, kScreenHeight, page);
}

std::string write_new_page_png(const std::string& path, const Page& page) {
  // Created new, never through an existing file or link.
  return write_png_file(path, PlainOpen::create_new, kScreenWidth, kScreenHeight, page);
}

}  // namespace nailfall
