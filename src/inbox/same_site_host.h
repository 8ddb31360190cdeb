// Whether two server host names belong to the same registrable domain (by the Public Suffix List), so that a
// password known to one may be offered to the other: "imap.example.co.uk" and "smtp.example.co.uk" do, while
// "mail.example.com" and "mail.example.net" do not, nor do two sites under a shared suffix such as github.io.
#pragma once

#include <string_view>

namespace quill::inbox {

// Case and a final dot do not matter. An IP address, a name without a registrable domain ("localhost") or a
// public suffix itself only matches the same text.
bool same_registrable_domain(std::string_view first, std::string_view second);

} // namespace quill::inbox
