/*
 * Checks MX and TXT lookups, the verdict on an email address and the TXT proof of a domain against
 * DNS servers running on this machine. Tests on the DnsPeerTest fixture share one dnsmasq peer
 * with fixed records, while the DnsFailingPeers tests start servers that stay silent or answer
 * with an error. The resolver finds its server through an override that is global to the process.
 * Each test therefore has to point it at its own peer before the first lookup and clear it at the
 * end.
 */
#include <gtest/gtest.h>

#include <memory>

#include "accounts/dns_resolver.h"
#include "accounts/email_verification.h"
#include "accounts/sender_domains.h"
#include "commands/json_writer.h"
#include "dns_peers.h"

namespace quill::accounts {
namespace {

// The value the peer's TXT records are compared with; the split record has to yield exactly this
// text once its strings are joined.
constexpr std::string_view kExpectedValue = "quillstone-verification=0123456789abcdef0123456789abcdef";

// Short time-outs keep the silent-server cases quick; the system's own 5 s x 2 are not what is tested here.
void use_server(std::uint16_t port) {
    dns::set_server_override(dns::ServerOverride{port, 1, 1});
}

// Starting the peer means running an external script, so it is done once for the suite. The
// override is set again before each test, because the tests without this fixture point it
// elsewhere and then clear it.
class DnsPeerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { peer_ = std::make_unique<testing::DnsmasqPeer>(); }
    static void TearDownTestSuite() { peer_.reset(); }
    void SetUp() override { use_server(peer_->port()); }
    void TearDown() override { dns::set_server_override(std::nullopt); }

    static std::unique_ptr<testing::DnsmasqPeer> peer_;
};
std::unique_ptr<testing::DnsmasqPeer> DnsPeerTest::peer_;

// An empty result means that the lookup succeeded, even if its list of records is empty. The
// parameter is generic because MX and TXT lookups return different variants.
std::optional<dns::FailureKind> failure_kind(const auto& lookup) {
    if (const auto* failed = std::get_if<dns::Failure>(&lookup)) return failed->kind;
    return std::nullopt;
}

TEST_F(DnsPeerTest, MxLookupsReturnRecordsOrTellWhyNot) {
    const auto mx = dns::lookup_mx("mx.quill.test");
    // ASSERT stops the test here, as std::get would throw if the variant held a Failure.
    ASSERT_EQ(failure_kind(mx), std::nullopt);
    auto records = std::get<std::vector<dns::MxRecord>>(mx);
    // A DNS server may return the records of a set in any order, so they are sorted before being
    // compared by index.
    std::sort(records.begin(), records.end(), [](auto& a, auto& b) { return a.preference < b.preference; });
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].preference, 10);
    EXPECT_EQ(records[0].exchange, "mail.quill.test");
    EXPECT_EQ(records[1].exchange, "backup.quill.test");

    // A null MX is a successful lookup with one record whose exchange is empty. That differs from
    // the alias below, which succeeds with no records, and from nomx, which is a failure.
    const auto null_mx = std::get<std::vector<dns::MxRecord>>(dns::lookup_mx("nullmx.quill.test"));
    ASSERT_EQ(null_mx.size(), 1u);
    EXPECT_EQ(null_mx[0].exchange, "");
    // The answer holds only the CNAME.
    EXPECT_TRUE(std::get<std::vector<dns::MxRecord>>(dns::lookup_mx("alias.quill.test")).empty());
    // Internationalised names are asked in their ASCII form.
    EXPECT_EQ(std::get<std::vector<dns::MxRecord>>(dns::lookup_mx("bücher.quill.test")).size(), 1u);

    // Three failures that callers can tell apart: the name exists without MX data, the name does
    // not exist, or the text cannot be a DNS name, here because of the space.
    EXPECT_EQ(failure_kind(dns::lookup_mx("nomx.quill.test")), dns::FailureKind::no_records);
    EXPECT_EQ(failure_kind(dns::lookup_mx("missing.quill.test")), dns::FailureKind::no_such_domain);
    EXPECT_EQ(failure_kind(dns::lookup_mx("bad name.quill.test")), dns::FailureKind::invalid_name);
    EXPECT_EQ(std::get<dns::Failure>(dns::lookup_mx("missing.quill.test")).text,
              "missing.quill.test does not exist (NXDOMAIN)");
}

TEST_F(DnsPeerTest, TxtStringsOfOneRecordAreJoined) {
    // This record stores the value as several strings. The expected vector has one element, so
    // they must be joined with nothing between them and not returned as separate entries.
    const auto txt = dns::lookup_txt("_quillstone.split.quill.test");
    ASSERT_EQ(failure_kind(txt), std::nullopt);
    EXPECT_EQ(std::get<std::vector<std::string>>(txt), std::vector<std::string>{std::string(kExpectedValue)});
    EXPECT_EQ(failure_kind(dns::lookup_txt("notxt.quill.test")), dns::FailureKind::no_records);
}

// Both servers lead to a lookup without records, but the kinds must differ: no reply at all is a
// timeout, a SERVFAIL reply is server_failure. The inner blocks end one server before the next one
// starts.
TEST(DnsFailingPeers, TimeOutAndServerFailureAreToldApart) {
    {
        testing::SilentServer silent;
        use_server(silent.port());
        const auto lookup = dns::lookup_mx("mx.quill.test");
        EXPECT_EQ(failure_kind(lookup), dns::FailureKind::timeout);
    }
    {
        testing::FailingServer failing;
        use_server(failing.port());
        EXPECT_EQ(failure_kind(dns::lookup_txt("mx.quill.test")), dns::FailureKind::server_failure);
    }
    // A plain TEST has no TearDown, so the override is cleared by hand; otherwise later lookups
    // would go to a port whose server is gone.
    dns::set_server_override(std::nullopt);
}

// One input address and the complete result expected for it.
struct VerdictCase {
    std::string address;
    std::string email;
    std::string status;
    std::string detail;
    // True and false are answers from DNS; nullopt means that the lookup failed and nothing is
    // known about the domain.
    std::optional<bool> domain_has_mx;
};

TEST_F(DnsPeerTest, VerdictsOfTheAddressCheck) {
    // The first case shows that spaces around the address are dropped and letters lowered. The
    // second keeps its umlaut in the saved email, although DNS is asked for the ASCII form. In
    // "a@b"@mx.quill.test the domain starts after the last @, not the quoted one.
    const std::vector<VerdictCase> cases = {
        {"  Jane.Doe@MX.Quill.TEST ", "jane.doe@mx.quill.test", "valid",
         "Syntax is valid and the domain publishes an MX record.", true},
        {"user@bücher.quill.test", "user@bücher.quill.test", "valid",
         "Syntax is valid and the domain publishes an MX record.", true},
        {"user@nullmx.quill.test", "user@nullmx.quill.test", "invalid", "The domain does not publish an MX record.",
         false},
        {"user@alias.quill.test", "user@alias.quill.test", "invalid", "The domain does not publish an MX record.",
         false},
        // The resolver reports an empty answer and a missing name as errors: inconclusive, not invalid.
        {"user@nomx.quill.test", "user@nomx.quill.test", "risky",
         "The DNS lookup was inconclusive: no MX records found for nomx.quill.test", std::nullopt},
        {"user@missing.quill.test", "user@missing.quill.test", "risky",
         "The DNS lookup was inconclusive: missing.quill.test does not exist (NXDOMAIN)", std::nullopt},
        {"\"a@b\"@mx.quill.test", "\"a@b\"@mx.quill.test", "valid",
         "Syntax is valid and the domain publishes an MX record.", true},
        {"Jane <jane@mx.quill.test>", "jane <jane@mx.quill.test>", "risky",
         "The DNS lookup was inconclusive: \"mx.quill.test>\" is not a valid DNS name", std::nullopt},
    };
    // The address is attached to each expectation, because a failure inside the loop would not
    // otherwise tell which case it belongs to.
    for (const auto& c : cases) {
        const auto result = verify_email_address(c.address, mail::AddressForm::display_form_accepted);
        EXPECT_EQ(result.email, c.email) << c.address;
        EXPECT_EQ(result.status, c.status) << c.address;
        EXPECT_EQ(result.detail, c.detail) << c.address;
        // Syntax is judged apart from DNS: it holds for every case here, including those whose
        // status is invalid.
        EXPECT_TRUE(result.syntax_valid) << c.address;
        EXPECT_EQ(result.domain_has_mx, c.domain_has_mx) << c.address;
    }
}

// A server that does not answer must not condemn the address: the verdict is risky, as for other
// failed lookups, and the detail names the domain and the time-out.
TEST(DnsFailingPeers, SilentServerMakesTheAddressRisky) {
    testing::SilentServer silent;
    use_server(silent.port());
    const auto result = verify_email_address("user@mx.quill.test", mail::AddressForm::address_only);
    dns::set_server_override(std::nullopt);
    EXPECT_EQ(result.status, "risky");
    EXPECT_EQ(result.detail, "The DNS lookup was inconclusive: no answer from the DNS server for mx.quill.test "
                             "(timed out)");
    // The unknown state has to reach the JSON as an explicit null, neither left out nor turned
    // into false.
    EXPECT_EQ(commands::to_json_text(result).find(R"("domainHasMx":null)") != std::string::npos, true);
}

// The value must match to the letter: a different case or a different token is no proof, while a
// value split over several strings is. The result is a plain bool, so a name that yields no usable
// record gives false like a wrong value does.
TEST_F(DnsPeerTest, TxtProofsMatchExactlyAnywhereInARecord) {
    EXPECT_TRUE(txt_record_proves("_quillstone.match.quill.test", kExpectedValue));
    EXPECT_TRUE(txt_record_proves("_quillstone.split.quill.test", kExpectedValue));
    EXPECT_FALSE(txt_record_proves("_quillstone.case.quill.test", kExpectedValue));
    EXPECT_FALSE(txt_record_proves("_quillstone.match.quill.test", "quillstone-verification=ffff"));
    EXPECT_FALSE(txt_record_proves("_quillstone.missing.quill.test", kExpectedValue));
    EXPECT_FALSE(txt_record_proves("_quillstone.mail.quill.test/path", kExpectedValue));
}

} // namespace
} // namespace quill::accounts
