#include <gtest/gtest.h>

#include "inbox/same_site_host.h"

namespace quill::inbox {
namespace {

TEST(SameRegistrableDomain, Table) {
    const struct {
        const char *first, *second;
        bool same;
    } cases[] = {
        {"imap.example.com", "smtp.example.com", true},
        {"IMAP.Example.COM.", "example.com", true},
        {" mail.example.com ", "mail.example.com", true},
        {"imap.example.co.uk", "smtp.example.co.uk", true},
        {"imap.shop.test", "smtp.shop.test", true}, // a suffix the list does not know counts as one label
        {"mail.example.com", "mail.example.net", false},
        {"example.co.uk", "other.co.uk", false},
        {"alice.github.io", "bob.github.io", false}, // sites under a shared private suffix
        {"co.uk", "co.uk", true},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "10.0.0.1", false}, // no domain is read out of an address
        {"[::1]", "::1", true},
        {"::1", "::2", false},
        {"localhost", "localhost", true},
        {"localhost", "mail.localhost", false},
        {"", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(same_registrable_domain(c.first, c.second), c.same) << c.first << " / " << c.second;
}

} // namespace
} // namespace quill::inbox
