#include "hosts/common/png_writer.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "hosts/common/plain_file.h"
#include "hosts/common/write_all.h"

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

void append_bytes(png_structp png, png_bytep data, png_size_t size) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}

// Encodes the picture into `out`; false when libpng failed (it reports that by longjmp to
// here, so this function keeps no locals of its own).
bool encode(png_structp png, png_infop info, std::string& out, int width, int height,
            std::span<const std::uint8_t> colours, png_color* palette, std::vector<png_byte>& row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &out, append_bytes, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 4,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette, 16);
  png_write_info(png, info);
  write_rows(png, width, height, colours, row);
  png_write_end(png, nullptr);
  return true;
}

// The picture as PNG bytes in `out`; empty, or what went wrong.
std::string png_bytes(int width, int height, std::span<const std::uint8_t> colours,
                      std::string& out) {
  if (width <= 0 || height <= 0 ||
      colours.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    return "picture size does not match its pixels";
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
    if (!encode(png, info, out, width, height, colours, palette, row)) {
      problem = "the PNG could not be encoded";
    }
  }
  png_destroy_write_struct(&png, info ? &info : nullptr);
  return problem;
}

}  // namespace

std::string write_png(const std::string& path, int width, int height,
                      std::span<const std::uint8_t> colours) {
  std::string bytes;
  if (std::string problem = png_bytes(width, height, colours, bytes); !problem.empty()) {
    return path + ": " + problem;
  }
  return save_plain_file(path, bytes);
}

std::string write_page_png(const std::string& path, const Page& page) {
  return write_png(path, kScreenWidth, kScreenHeight, page);
}

std::string write_new_page_png(const std::string& path, const Page& page) {
  std::string bytes;
  if (std::string problem = png_bytes(kScreenWidth, kScreenHeight, page, bytes); !problem.empty()) {
    return path + ": " + problem;
  }
  // Created new, never through an existing file or link.
  std::string problem;
  const int fd = open_plain_file(path, PlainOpen::create_new, problem);
  if (fd < 0) return problem;
  const int error = write_all(fd, bytes);
  if (::close(fd) != 0 && error == 0) problem = path + ": " + std::strerror(errno);
  if (error != 0) problem = path + ": " + std::strerror(error);
  // A picture only partly written is no picture.
  if (!problem.empty()) ::unlink(path.c_str());
  return problem;
}

}  // namespace nailfall
