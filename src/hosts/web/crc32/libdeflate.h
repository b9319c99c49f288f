// The one call of libdeflate that the session code makes, for the browser's build, which has
// no libdeflate: the CRC-32 of zlib and PNG files, computed a byte at a time from a table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Adds `size` bytes to `crc` (0 to begin with).
inline std::uint32_t libdeflate_crc32(std::uint32_t crc, const void* bytes, std::size_t size) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> out{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      out[n] = c;
    }
    return out;
  }();
  const auto* byte = static_cast<const std::uint8_t*>(bytes);
  std::uint32_t c = crc ^ 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) c = table[(c ^ byte[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}
