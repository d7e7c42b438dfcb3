#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "lib/text/encoding.h"
#include "lib/text/media_type.h"
#include "lib/text/white_space.h"
#include "platform/text_codec.h"

namespace qorvel::text {
namespace {

using namespace std::string_view_literals;

// The legacy encodings decode through the backend's converters, as in the program.
const SystemCodecs& system_codecs() {
  static const std::unique_ptr<SystemCodecs> codecs = create_system_codecs();
  return *codecs;
}

struct LabelCase {
  std::string_view label;
  std::optional<std::string_view> encoding;
};

TEST(EncodingLabels, MapToTheStandardsEncodings) {
  const LabelCase cases[] = {
      {"ISO-8859-1", "windows-1252"},
      {" latin1\n", "windows-1252"},
      {"US-ASCII", "windows-1252"},
      {"utf8", "UTF-8"},
      {"UTF-16", "UTF-16LE"},
      {"unicodeFFFE", "UTF-16BE"},
      {"iso-2022-kr", "replacement"},
      {"hz-gb-2312", "replacement"},
      {"sjis", "Shift_JIS"},
      {"gb2312", "GBK"},
      {"koi8-ru", "KOI8-U"},
      {"tis-620", "windows-874"},
      {"x-user-defined", "x-user-defined"},
      {"utf-7", std::nullopt},
      {"latin 1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encoding_for_label(c.label), c.encoding) << "label '" << c.label << "'";
  }
}

struct CharsetCase {
  std::string_view header;
  std::optional<std::string> charset;
};

TEST(ContentTypeCharset, FollowsTheMediaTypeGrammar) {
  const CharsetCase cases[] = {
      {"text/plain; charset=ISO-8859-1", "ISO-8859-1"},
      {"Text/Plain;Charset=\"utf-16le\"", "utf-16le"},
      {"text/plain; charset=latin1; charset=utf-8", "latin1"},  // the first one counts
      {R"(text/plain; charset="a\"b")", "a\"b"},
      {"text/plain; charset=latin1 ;x=y", "latin1"},
      {"text/plain; format=flowed", std::nullopt},
      {"text/plain", std::nullopt},
      {"text/plain; charset=", std::nullopt},
      {"text/plain; charset =latin1", std::nullopt},  // "charset " is no parameter name
      {"charset=latin1", std::nullopt},               // no type/subtype
      {"text/ plain; charset=latin1", std::nullopt},
      {"text/pla(in; charset=latin1", std::nullopt},
      {"text/plain; charset=latin1\x01", std::nullopt},         // control byte
      {"text/plain; charset=latin1; x=caf\xE9", std::nullopt},  // byte above ASCII
  };
  for (const auto& c : cases) {
    EXPECT_EQ(charset_of(c.header), c.charset) << "header '" << c.header << "'";
  }
}

struct BodyCase {
  const char* name;
  std::string_view body;
  std::optional<std::string_view> content_type;
  std::string_view text;
};

TEST(DecodeBody, ChoosesTheEncodingAndReplacesInvalidSequences) {
  const BodyCase cases[] = {
      // Which encoding applies.
      {"ISO-8859-1 means windows-1252", "caf\xE9 \x80", "text/plain; charset=ISO-8859-1", "café €"},
      {"windows-1252 gaps are C1 controls", "\x81\x9D", "text/plain;charset=cp1252",
       "\u0081\u009D"},
      {"no header means UTF-8", "a\xC3\xB1o", std::nullopt, "año"},
      {"no charset means UTF-8", "a\xC3\xB1o", "text/plain", "año"},
      {"unknown label means UTF-8", "\xC3\xA9", "text/plain; charset=klingon", "é"},
      {"malformed header is ignored", "caf\xE9", "charset=iso-8859-1", "caf\uFFFD"},
      {"charset without BOM", "A\0B\0"sv, "text/plain; charset=utf-16le", "AB"},
      // Byte-order marks win over the header and are dropped.
      {"UTF-8 BOM", "\xEF\xBB\xBF\xC3\xA9", "text/plain; charset=latin1", "é"},
      {"FF FE",
       "\xFF\xFE"
       "1\0.\0"sv,
       "text/plain; charset=latin1", "1."},
      {"FE FF",
       "\xFE\xFF\0"
       "1\0."sv,
       std::nullopt, "1."},
      {"BOM alone", "\xFF\xFE", std::nullopt, ""},
      // UTF-8 errors: one U+FFFD per maximal invalid subpart.
      {"stray byte",
       "a\xFF"
       "b",
       std::nullopt, "a\uFFFDb"},
      {"truncated at the end", "a\xE2\x82", std::nullopt, "a\uFFFD"},
      {"truncated before ASCII", "\xE2\x82z", std::nullopt, "\uFFFDz"},
      {"overlong", "\xC0\xAF", std::nullopt, "\uFFFD\uFFFD"},
      {"overlong four bytes", "\xF0\x80\x80", std::nullopt, "\uFFFD\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", std::nullopt, "\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", std::nullopt, "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"four-byte character", "\xF0\x9F\x98\x80", std::nullopt, "\U0001F600"},
      // UTF-16 errors.
      {"surrogate pair", "\xFF\xFE\x3D\xD8\x00\xDE"sv, std::nullopt, "\U0001F600"},
      {"lone lead surrogate",
       "\xFF\xFE\x00\xD8"
       "A\0"sv,
       std::nullopt,
       "\uFFFD"
       "A"},
      {"lone trail surrogate", "\xFF\xFE\x00\xDC"sv, std::nullopt, "\uFFFD"},
      {"odd byte at the end",
       "\xFF\xFE"
       "A\0B"sv,
       std::nullopt, "A\uFFFD"},
      // The replacement encoding and x-user-defined.
      {"replacement", "abc", "text/plain; charset=iso-2022-kr", "\uFFFD"},
      {"replacement, empty", "", "text/plain; charset=iso-2022-kr", ""},
      {"x-user-defined", "a\x80\xFF", "text/plain; charset=x-user-defined", "a\uF780\uF7FF"},
      // Single-byte encodings where glibc and the standard's indexes differ.
      {"KOI8-U", "\xAE\xBE", "text/plain; charset=koi8-u", "\u045E\u040E"},
      {"macintosh", "\xC6", "text/plain; charset=mac", "\u2206"},
      {"ISO-8859-8-I", "\xE0", "text/plain; charset=logical", "\u05D0"},
      // Multi-byte encodings and their error recovery.
      {"Shift_JIS", "\x93\xFA\x96\x7B\xB1", "text/plain; charset=sjis", "日本ｱ"},
      {"Shift_JIS bad trail re-reads ASCII", "\x81\x20x", "text/plain; charset=sjis", "\uFFFD x"},
      {"Shift_JIS lead at the end", "a\x82", "text/plain; charset=sjis", "a\uFFFD"},
      {"EUC-JP", "\xC6\xFC\x8E\xB1\xA1\xC1", "text/plain; charset=euc-jp", "日ｱ\uFF5E"},
      {"EUC-KR", "\xC7\xD1\x81\x41", "text/plain; charset=korean", "한\uAC02"},
      {"EUC-KR bad trail swallowed", "\x81\xFFz", "text/plain; charset=euc-kr", "\uFFFDz"},
      {"GBK", "\xC4\xE3\x80", "text/plain; charset=gbk", "你€"},
      {"gb18030 four bytes", "\x81\x30\x81\x30", "text/plain; charset=gb18030", "\u0080"},
      {"gb18030 broken four bytes re-read", "\x81\x30\x81\x41", "text/plain; charset=gb18030",
       "\uFFFD0\u4E04"},
      {"gb18030 cut off", "\x81\x30\x81", "text/plain; charset=gb18030", "\uFFFD"},
      {"Big5", "\xA4\xA4\xA1\x45", "text/plain; charset=big5", "中\u2027"},
      {"Big5 letter with mark", "\x88\x62", "text/plain; charset=big5", "\u00CA\u0304"},
      {"ISO-2022-JP", "a\x1B$BF|\x1B(Bb", "text/plain; charset=iso-2022-jp", "a日b"},
      {"ISO-2022-JP Roman", "\x1B(J\x5C~", "text/plain; charset=iso-2022-jp", "\u00A5\u203E"},
      {"ISO-2022-JP empty shift", "\x1B$B\x1B(Bx", "text/plain; charset=iso-2022-jp", "\uFFFDx"},
      {"ISO-2022-JP bad escape", "\x1B(Zx", "text/plain; charset=iso-2022-jp", "\uFFFD(Zx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_body(c.body, c.content_type, system_codecs()), c.text) << c.name;
  }
}

TEST(DecodeBody, EveryByteOfEverySingleByteEncodingGivesOneCharacter) {
  // A byte that glibc cannot map must still become exactly one character (U+FFFD), never
  // vanish or split, so the text keeps its length.
  std::string all;
  for (int b = 0x80; b <= 0xFF; ++b) {
    all.push_back(static_cast<char>(b));
  }
  for (const std::string_view label :
       {"ibm866", "iso-8859-3", "iso-8859-6", "iso-8859-8", "koi8-r", "windows-874", "windows-1253",
        "windows-1255", "windows-1258", "x-mac-cyrillic"}) {
    const std::string text = decode(all, *encoding_for_label(label), system_codecs());
    const auto characters = std::count_if(text.begin(), text.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;  // lead bytes only
    });
    EXPECT_EQ(characters, 128) << label;
  }
}

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"203.0.113.7\r\n", "203.0.113.7"},
      {"\t\v\f 10.0.0.1 \u0085", "10.0.0.1"},
      {"\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000x\u3000", "x"},
      {"a \u00A0 b", "a \u00A0 b"},
      {"\r\n", ""},
      {"", ""},
      // Not White_Space: zero-width space, Mongolian vowel separator, BOM, information separators.
      {"\u200Bx\u200B", "\u200Bx\u200B"},
      {"\u180Ex", "\u180Ex"},
      {"\uFEFFx", "\uFEFFx"},
      {"\x1Cx\x1F", "\x1Cx\x1F"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(trim_white_space(input), expected) << "input '" << input << "'";
  }
}

}  // namespace
}  // namespace qorvel::text
