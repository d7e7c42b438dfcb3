#pragma once
// A palette PNG (colour type 3): bit depth 8, or 4 for at most 16 colours.

#include <cstdint>
#include <span>

#include "lib/capture/palette_quantizer.h"
#include "lib/capture/png_writer.h"
#include "lib/result.h"

namespace qorvel {

// `indices` holds width * height palette indices, rows top to bottom, each below
// palette.size() (1-256). Rows are unfiltered: filters rarely help indexed pixels.
Result<PngFile> encode_palette_png(std::uint32_t width, std::uint32_t height,
                                   std::span<const std::uint8_t> indices,
                                   std::span<const Rgb> palette, int level = 6);

}  // namespace qorvel
