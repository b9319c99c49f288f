// PNG files of pictures in the 16 screen colours, written with libpng.
#pragma once

#include <span>
#include <string>

#include "machine/screen.h"

namespace nailfall {

// Writes a picture of colour numbers 0-15 (row by row) as an indexed PNG with the palette's
// exact colours. Returns an empty text, or what went wrong.
std::string write_png(const std::string& path, int width, int height,
                      std::span<const std::uint8_t> colours);
// Writes a page as a 640 x 350 PNG. Returns an empty text, or what went wrong.
std::string write_page_png(const std::string& path, const Page& page);
// The same into a new file: it fails, touching nothing, when a file of that name exists.
std::string write_new_page_png(const std::string& path, const Page& page);

}  // namespace nailfall
