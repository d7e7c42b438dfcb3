#include "lib/capture/data_url.h"

#include <algorithm>

#include "lib/capture/base64.h"
#include "lib/helper_thread.h"

namespace qorvel {
namespace {

constexpr std::string_view kDataUrlPrefix = "data:image/png;base64,";

}  // namespace

std::string png_data_url(std::span<const std::uint8_t> png) {
  std::string url(kDataUrlPrefix.size() + base64_length(png.size()), '\0');
  std::copy(kDataUrlPrefix.begin(), kDataUrlPrefix.end(), url.begin());
  char* const text = url.data() + kDataUrlPrefix.size();
  // A large file in two halves at once; the first ends on a 3-byte group, so each half
  // encodes on its own.
  constexpr std::size_t kSplitMinBytes = std::size_t{64} * 1024;
  if (png.size() >= kSplitMinBytes) {
    const std::size_t first = png.size() / 6 * 3;
    run_side_by_side([&] { base64_write(text, png.first(first)); },
                     [&] { base64_write(text + base64_length(first), png.subspan(first)); });
  } else {
    base64_write(text, png);
  }
  return url;
}

std::size_t escaped_length(std::string_view url) {
  return url.size() + 2 * static_cast<std::size_t>(std::count(url.begin(), url.end(), '+'));
}

}  // namespace qorvel
