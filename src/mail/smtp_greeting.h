// The name our SMTP client gives in EHLO. RFC 5321 asks for a fully qualified domain name, or an address literal
// where the machine has none; strict servers refuse a bare host name ("need fully-qualified hostname").
#pragma once

#include <string>
#include <string_view>

namespace quill::mail {

// `host_name` when it is a domain name (dotted labels of 1-63 letters, digits and inner hyphens, the last not all
// digits); otherwise the address literal of `local_address`, this end of the connection ("[192.0.2.10]",
// "[IPv6:2001:db8::1]"). "localhost" only where neither is known.
std::string smtp_greeting_name(std::string_view host_name, std::string_view local_address);

// The same for this machine's host name.
std::string smtp_greeting_name(std::string_view local_address);

} // namespace quill::mail
