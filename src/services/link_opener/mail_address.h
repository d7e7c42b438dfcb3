#pragma once
// What of a "mailto:" address is handed on: the recipients and the header fields of the
// message itself (to, cc, bcc, subject, body). Some mail programs read further fields,
// such as "attach" naming a local file, which a link must never be able to send.

#include <string>
#include <string_view>

namespace qorvel {

// `url` without the other header fields (names compared after
// percent-decoding, without regard to case). Addresses of other schemes come back as
// they are.
std::string without_extra_mail_fields(std::string_view url);

}  // namespace qorvel
