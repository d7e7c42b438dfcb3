// base64 of any bytes: the padded RFC 4648 alphabet, and it decodes back to the bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "lib/capture/base64.h"

namespace {

int value_of(char c) {
  if (c >= 'A' && c <= 'Z') {
    return c - 'A';
  }
  if (c >= 'a' && c <= 'z') {
    return c - 'a' + 26;
  }
  if (c >= '0' && c <= '9') {
    return c - '0' + 52;
  }
  if (c == '+') {
    return 62;
  }
  if (c == '/') {
    return 63;
  }
  return -1;
}

std::vector<std::uint8_t> decode(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') {
      break;
    }
    const int v = value_of(c);
    if (v < 0) {
      std::abort();
    }
    bits = (bits << 6U) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> static_cast<unsigned>(count)));
    }
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::string out = "data:image/png;base64,";
  const std::size_t prefix = out.size();
  qorvel::base64_append(out, bytes);
  const std::string encoded = out.substr(prefix);
  if (encoded.size() != qorvel::base64_length(size) || encoded != qorvel::base64_encode(bytes)) {
    std::abort();
  }
  const std::size_t padding = (3 - size % 3) % 3;
  if (encoded.find('=') != (padding == 0 ? std::string::npos : encoded.size() - padding)) {
    std::abort();
  }
  if (decode(encoded) != std::vector<std::uint8_t>(bytes.begin(), bytes.end())) {
    std::abort();
  }
  return 0;
}
