#pragma once
// The data URL a picture travels in, and its length on the wire.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qorvel {

// "data:image/png;base64," and the padded standard base64 of `png`.
std::string png_data_url(std::span<const std::uint8_t> png);

// How many characters `url` takes in the upload's form body, where the page writes every "+"
// as "%2B" and passes every other character of a base64 data URL as it is.
std::size_t escaped_length(std::string_view url);

}  // namespace qorvel
