#include "services/link_opener/mail_address.h"

#include <algorithm>
#include <cctype>

namespace qorvel {
namespace {

constexpr std::string_view kMailto = "mailto:";

int hex_value(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower >= 'a' && lower <= 'f') {
    return lower - 'a' + 10;
  }
  return -1;
}

// The field name percent-decoded and in lower case, as a mail program reads it.
std::string field_name(std::string_view field) {
  const std::string_view raw = field.substr(0, field.find('='));
  std::string name;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 &&
        hex_value(raw[i + 2]) >= 0) {
      name += static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2]));
      i += 2;
    } else {
      name += raw[i];
    }
  }
  for (char& c : name) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return name;
}

// The fields of a message being written; anything else (attach, attachment, x-...) goes.
bool kept(std::string_view field) {
  const std::string name = field_name(field);
  return name == "to" || name == "cc" || name == "bcc" || name == "subject" || name == "body";
}

}  // namespace

std::string without_extra_mail_fields(std::string_view url) {
  if (!url.starts_with(kMailto)) {
    return std::string(url);
  }
  const std::size_t query = url.find('?');
  if (query == std::string_view::npos) {
    return std::string(url);
  }
  const std::size_t fragment = url.find('#', query);
  const std::string_view fields =
      url.substr(query + 1, fragment == std::string_view::npos ? std::string_view::npos
                                                               : fragment - query - 1);
  std::string result(url.substr(0, query));
  char separator = '?';
  std::size_t from = 0;
  while (from <= fields.size()) {
    const std::size_t end = std::min(fields.find('&', from), fields.size());
    const std::string_view field = fields.substr(from, end - from);
    if (kept(field)) {
      result += separator;
      result += field;
      separator = '&';
    }
    from = end + 1;
  }
  if (fragment != std::string_view::npos) {
    result += url.substr(fragment);
  }
  return result;
}

}  // namespace qorvel
