/*
 * Builds the whole PNG in memory as one string. palette_png gathers the header, the palette and
 * the packed rows, wraps the rows as a zlib stream, and put_chunk then frames each part. Two
 * checksums are at work: adler32 covers the rows inside the stream, crc32 each chunk around it.
 */
#include "hosts/web/palette_png.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <string_view>

#include "machine/screen.h"

namespace nailfall {
namespace {

constexpr std::size_t kStoredBlock = 65535;  // the most bytes a stored deflate block holds

std::uint32_t crc32(std::string_view bytes) {
  // Built on the first call, one entry for each byte value, so that the loop below steps by bytes
  // instead of bits.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> out{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      out[n] = c;
    }
    return out;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (const char byte : bytes) c = table[(c ^ static_cast<std::uint8_t>(byte)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(std::string_view bytes) {
  std::uint32_t a = 1, b = 0;
  for (const char byte : bytes) {
    // Reducing at each step keeps both sums below 65521, so each fits its 16-bit half of the
    // result.
    a = (a + static_cast<std::uint8_t>(byte)) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

void put32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift & 0xFF);
}

void put_chunk(std::string& out, std::string_view type, std::string_view data) {
  // The length counts the data alone, but the CRC covers the type as well.
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::string typed = std::string(type) + std::string(data);
  out += typed;
  put32(out, crc32(typed));
}

}  // namespace

std::string palette_png(int width, int height, std::span<const std::uint8_t> colours) {
  assert(width > 0 && height > 0);
  assert(colours.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  std::string header;
  put32(header, static_cast<std::uint32_t>(width));
  put32(header, static_cast<std::uint32_t>(height));
  header +=
      std::string{4, 3, 0, 0, 0};  // 4 bits a pixel, indexed; deflate, no filter, no interlace

  std::string palette;
  for (const Rgb& rgb : kPalette) {
    palette += static_cast<char>(rgb.r);
    palette += static_cast<char>(rgb.g);
    palette += static_cast<char>(rgb.b);
  }

  // Each row: filter type 0, then two pixels a byte, the left one in the high half.
  std::string rows;
  for (int y = 0; y < height; ++y) {
    rows += '\0';
    for (int x = 0; x < width; x += 2) {
      const std::size_t at = static_cast<std::size_t>(y) * width + x;
      const int left = colours[at] & 15;
      // An odd width leaves the last low half zero: 5 pixels take 3 bytes after the filter byte.
      const int right = x + 1 < width ? colours[at + 1] & 15 : 0;
      rows += static_cast<char>(left << 4 | right);
    }
  }

  // A zlib stream of stored blocks.
  std::string zlib = "\x78\x01";
  // A picture of 640 x 350 gives 350 rows of 321 bytes, 112350 in all: a block of 65535 and a last
  // one of 46815.
  for (std::size_t at = 0; at < rows.size(); at += kStoredBlock) {
    const std::size_t length = std::min(kStoredBlock, rows.size() - at);
    const bool last = at + length >= rows.size();
    zlib += static_cast<char>(last ? 1 : 0);
    // The length and its complement go low byte first, unlike the numbers put32 writes.
    zlib += static_cast<char>(length & 0xFF);
    zlib += static_cast<char>(length >> 8);
    zlib += static_cast<char>(~length & 0xFF);
    zlib += static_cast<char>(~length >> 8 & 0xFF);
    zlib.append(rows, at, length);
  }
  put32(zlib, adler32(rows));

  std::string png = "\x89PNG\r\n\x1a\n";
  put_chunk(png, "IHDR", header);
  put_chunk(png, "PLTE", palette);
  put_chunk(png, "IDAT", zlib);
  put_chunk(png, "IEND", {});
  return png;
}

}  // namespace nailfall
