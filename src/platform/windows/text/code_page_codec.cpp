// The legacy text converters on the Windows code pages (MultiByteToWideChar). Names are glibc's
// converter names, mapped to the code page that holds the same table.

#include <windows.h>

#include <array>
#include <memory>
#include <string_view>

#include "platform/text_codec.h"

namespace qorvel::text {

namespace {

struct CodePage {
  std::string_view name;
  UINT code_page;
};
constexpr CodePage kCodePages[] = {
    {"IBM866", 866},        {"ISO-8859-2", 28592},  {"ISO-8859-3", 28593},   {"ISO-8859-4", 28594},
    {"ISO-8859-5", 28595},  {"ISO-8859-6", 28596},  {"ISO-8859-7", 28597},   {"ISO-8859-8", 28598},
    {"ISO-8859-10", 28600}, {"ISO-8859-13", 28603}, {"ISO-8859-14", 28604},  {"ISO-8859-15", 28605},
    {"ISO-8859-16", 28606}, {"KOI8-R", 20866},      {"KOI8-U", 21866},       {"MACINTOSH", 10000},
    {"CP874", 874},         {"CP1250", 1250},       {"CP1251", 1251},        {"CP1252", 1252},
    {"CP1253", 1253},       {"CP1254", 1254},       {"CP1255", 1255},        {"CP1256", 1256},
    {"CP1257", 1257},       {"CP1258", 1258},       {"MAC-CYRILLIC", 10007}, {"GB18030", 54936},
    {"BIG5-HKSCS", 950},    {"EUC-JP", 20932},      {"CP932", 932},          {"CP949", 949},
};

UINT code_page_for(std::string_view name) {
  for (const CodePage& entry : kCodePages) {
    if (entry.name == name) {
      if (IsValidCodePage(entry.code_page) != FALSE) {
        return entry.code_page;
      }
      // Only gb18030's two-byte pairs are asked for (four bytes map by ranges), and those
      // are GBK's: code page 936 holds them where 54936 is missing (wine).
      return entry.code_page == 54936 && IsValidCodePage(936) != FALSE ? 936 : 0;
    }
  }
  return 0;
}

class CodePageCodec final : public SystemCodec {
 public:
  explicit CodePageCodec(UINT code_page) : code_page_(code_page) {}

  char32_t code_point(std::string_view bytes) override {
    if (bytes.empty()) {
      return 0;
    }
    std::array<wchar_t, 8> out{};
    const int length = MultiByteToWideChar(code_page_, MB_ERR_INVALID_CHARS, bytes.data(),
                                           static_cast<int>(bytes.size()), out.data(),
                                           static_cast<int>(out.size()));
    if (length == 1) {
      const auto unit = static_cast<char32_t>(out[0]);
      return (unit >= 0xD800 && unit <= 0xDFFF) ? 0 : unit;
    }
    if (length == 2 && out[0] >= 0xD800 && out[0] <= 0xDBFF && out[1] >= 0xDC00 &&
        out[1] <= 0xDFFF) {
      return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) +
             (static_cast<char32_t>(out[1]) - 0xDC00);
    }
    return 0;
  }

 private:
  UINT code_page_;
};

class CodePageCodecs final : public SystemCodecs {
 public:
  [[nodiscard]] std::unique_ptr<SystemCodec> open(std::string_view name) const override {
    const UINT code_page = code_page_for(name);
    if (code_page == 0) {
      return nullptr;
    }
    return std::make_unique<CodePageCodec>(code_page);
  }
};

}  // namespace
}  // namespace qorvel::text

namespace qorvel {

std::unique_ptr<text::SystemCodecs> create_system_codecs() {
  return std::make_unique<text::CodePageCodecs>();
}

}  // namespace qorvel
