#pragma once
// The decoders of the multi-byte legacy encodings (gb18030, Big5, EUC-JP, ISO-2022-JP,
// Shift_JIS, EUC-KR). They follow the standard's state machines, which decide how many bytes
// an invalid sequence swallows; the system converter is consulted only for the code point of
// a complete, well-formed sequence.

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "lib/platform/text_codec.h"
#include "lib/text/utf8_out.h"

namespace qorvel::text {

// One system converter, asked for the code point of one complete sequence.
class IndexLookup {
 public:
  IndexLookup(const SystemCodecs& codecs, const char* codec_name)
      : codec_(codecs.open(codec_name)) {}
  [[nodiscard]] bool ok() const { return codec_ != nullptr; }

  // The one code point `bytes` stand for, or 0 when they stand for none.
  char32_t operator()(std::string_view bytes) {
    const char32_t cp = codec_->code_point(bytes);
    return cp == kReplacement ? 0 : cp;
  }

  char32_t operator()(std::initializer_list<unsigned> bytes) {
    std::string s;
    for (const unsigned b : bytes) {
      s.push_back(static_cast<char>(b));
    }
    return (*this)(std::string_view(s));
  }

 private:
  std::unique_ptr<SystemCodec> codec_;
};

std::string decode_gb18030(std::string_view bytes, IndexLookup& lookup);
std::string decode_big5(std::string_view bytes, IndexLookup& lookup);
std::string decode_euc_jp(std::string_view bytes, IndexLookup& lookup, IndexLookup& windows31j);
std::string decode_shift_jis(std::string_view bytes, IndexLookup& windows31j);
std::string decode_euc_kr(std::string_view bytes, IndexLookup& lookup);
std::string decode_iso_2022_jp(std::string_view bytes, IndexLookup& windows31j);

}  // namespace qorvel::text
