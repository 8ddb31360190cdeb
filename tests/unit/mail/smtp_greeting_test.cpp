#include "mail/smtp_greeting.h"

#include <gtest/gtest.h>

#include <string>

using namespace quill::mail;

// A bare host name is refused by strict servers (Postfix's reject_non_fqdn_helo_hostname), and so is a dotted name
// that is no domain name (reject_invalid_helo_hostname, or an address without its brackets), so only a domain name
// is given; otherwise the address of our end of the connection.
TEST(SmtpGreetingName, ADomainNameElseTheAddressLiteralOfTheLocalEnd) {
    struct Case {
        std::string host_name, local_address, expected;
    };
    const Case cases[] = {
        {"mail.example.org", "192.0.2.10", "mail.example.org"},
        {"localhost.localdomain", "127.0.0.1", "localhost.localdomain"},
        {"vm", "192.0.2.10", "[192.0.2.10]"},
        {"debian", "2001:db8::1", "[IPv6:2001:db8::1]"},
        {"", "127.0.0.1", "[127.0.0.1]"},
        {"bad name.example", "192.0.2.10", "[192.0.2.10]"},
        {"dotted.", "192.0.2.10", "[192.0.2.10]"},
        {".leading", "192.0.2.10", "[192.0.2.10]"},
        {"a..b", "192.0.2.10", "[192.0.2.10]"},
        {"-a.b", "192.0.2.10", "[192.0.2.10]"},
        {"ünï.example", "192.0.2.10", "[192.0.2.10]"},
        // Each label 1 to 63 letters, digits and inner hyphens; the last one not all digits.
        {"10.1.2.3", "192.0.2.10", "[192.0.2.10]"},
        {"host.123", "192.0.2.10", "[192.0.2.10]"},
        {"a-.example.org", "192.0.2.10", "[192.0.2.10]"},
        {"a.-b.example.org", "192.0.2.10", "[192.0.2.10]"},
        {"under_score.example.org", "192.0.2.10", "[192.0.2.10]"},
        {"3com.example.1a", "192.0.2.10", "3com.example.1a"},
        {"xn--bcher-kva.example", "192.0.2.10", "xn--bcher-kva.example"},
        {std::string(63, 'a') + ".example", "192.0.2.10", std::string(63, 'a') + ".example"},
        {std::string(64, 'a') + ".example", "192.0.2.10", "[192.0.2.10]"},
        {"vm", "", "localhost"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(smtp_greeting_name(c.host_name, c.local_address), c.expected) << c.host_name;
}
