// Verdicts reached without any answer from DNS. Lookups are pointed at a closed loopback port, so a case that
// wrongly reaches the network fails here instead of asking the machine's real server.
#include <gtest/gtest.h>

#include "accounts/dns_resolver.h"
#include "accounts/email_verification.h"
#include "accounts/sender_domains.h"
#include "commands/json_writer.h"

namespace quill::accounts {
namespace {

// Sets the override before each case and clears it afterwards, so that it doesn't carry over into
// other tests of the same program.
class OfflineVerdicts : public ::testing::Test {
  protected:
    void SetUp() override { dns::set_server_override(dns::ServerOverride{9, 1, 1}); }
    void TearDown() override { dns::set_server_override(std::nullopt); }
};

// The absent MX answer, as opposed to a false one, is what shows that no lookup result went into
// the verdict: it appears as null in the JSON.
TEST_F(OfflineVerdicts, BadSyntaxIsInvalidWithoutLookup) {
    const auto result = verify_email_address("  No-At-Sign.Example.COM ", mail::AddressForm::display_form_accepted);
    // The address is trimmed and lower-cased even though it is refused.
    EXPECT_EQ(result.email, "no-at-sign.example.com");
    EXPECT_EQ(result.status, "invalid");
    EXPECT_EQ(result.detail, "The email address syntax is invalid.");
    EXPECT_FALSE(result.syntax_valid);
    EXPECT_EQ(commands::to_json_text(result),
              R"({"email":"no-at-sign.example.com","status":"invalid","detail":"The email address syntax is invalid.",)"
              R"("syntaxValid":false,"domainHasMx":null})");
}

// Inconclusive means "risky" with no MX answer: the address may be good, so it must not be
// reported as "invalid".
TEST_F(OfflineVerdicts, NamesNoDnsNameCanHoldAreInconclusive) {
    // A domain literal and a display form ("example.com>" is looked up) both pass the syntax rule.
    for (const std::string address : {"user@[192.0.2.1]", "Jane Doe <Jane@Example.com>"}) {
        const auto result = verify_email_address(address, mail::AddressForm::display_form_accepted);
        EXPECT_EQ(result.status, "risky") << address;
        EXPECT_TRUE(result.syntax_valid) << address;
        EXPECT_EQ(result.domain_has_mx, std::nullopt) << address;
        // Only the start and end of the sentence are compared, because the quoted name between
        // them differs by address.
        EXPECT_TRUE(result.detail.starts_with("The DNS lookup was inconclusive: \"")) << result.detail;
        EXPECT_TRUE(result.detail.ends_with("\" is not a valid DNS name")) << result.detail;
    }
    // The same kind of display form fails the syntax rule when only a bare address is allowed, so
    // the form argument alone turns "risky" into "invalid".
    EXPECT_EQ(verify_email_address("Jane Doe <jane@example.com>", mail::AddressForm::address_only).status, "invalid");
}

TEST(SenderDomainNormalising, StoresTheBareLowerCaseDomain) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"  https://Example.COM/ ", "example.com"},
        {"http://http://example.com///", "example.com"},
        {"HTTPS://Example.com", "example.com"},
        {"HtTp://example.com", "example.com"},
        {"https://http://mail.example.com/path", "mail.example.com/path"},
        {"localhost", "localhost"},
        {"ÜBER.de", "über.de"},
        {"", std::nullopt},
        {" \u00a0 ", std::nullopt},
        {"/", std::nullopt},
        {"https://", std::nullopt},
        {"user@example.com", std::nullopt},
        {"exa mple.com", std::nullopt},
    };
    for (const auto& [typed, expected] : cases)
        EXPECT_EQ(normalize_sender_domain(typed), expected) << typed;
}

} // namespace
} // namespace quill::accounts
