#include "mail/smtp_greeting.h"

#include <gtest/gtest.h>

using namespace quill::mail;

// A bare host name is refused by strict servers (Postfix's reject_non_fqdn_helo_hostname), so only a qualified
// name is given; otherwise the address of our end of the connection.
TEST(SmtpGreetingName, AQualifiedHostNameElseTheAddressLiteralOfTheLocalEnd) {
    struct Case {
        const char* host_name;
        const char* local_address;
        const char* expected;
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
        {"vm", "", "localhost"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(smtp_greeting_name(c.host_name, c.local_address), c.expected) << c.host_name;
}
