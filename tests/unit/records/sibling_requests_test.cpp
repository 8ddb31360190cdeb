/*
 * Covers the reading of integration requests and the writing of the response.
 * read_integration_request gives an empty result for text it refuses, with no reason attached, so
 * the refusal test can only check that nothing came back. Both reading tests build on one message
 * text, which is spliced whole into a request or first damaged in one place. The response test
 * goes the other way and compares the full text that JsonWriter produces.
 */
#include "records/sibling_requests.h"

#include <gtest/gtest.h>

#include "commands/json_writer.h"
#include "records/sibling_results.h"

namespace quill::records {
namespace {

// The empty displayNumber and htmlBody are accepted values. The refusal test searches this text
// for exact pieces, so a changed spelling or an added space here must be matched there.
const std::string kMessage =
    R"({"sourceKind":"invoice","sourceId":"INV-1","displayNumber":"","toEmail":"a@example.test","subject":"s",)"
    R"("textBody":"t","htmlBody":"","attachments":[{"path":"/p.pdf","fileName":"p.pdf","contentType":"application/pdf"}]})";

TEST(SiblingRequest, ReadsObjectAndArrayForms) {
    // The unknown key `extra` with its nested object must be skipped without disturbing the
    // messages after it.
    const auto full = read_integration_request(R"({"version":2,"requestId":"r-1","action":"send","smtpAccountId":7,)"
                                               R"("extra":{"x":1},"messages":[)" +
                                               kMessage + "]}");
    // Asserted rather than expected, because the lines below dereference the result.
    ASSERT_TRUE(full);
    EXPECT_EQ(full->action, IntegrationAction::send);
    EXPECT_EQ(full->smtp_account_id, 7);
    ASSERT_EQ(full->messages.size(), 1u);
    EXPECT_EQ(full->messages[0].attachments[0].content_type, "application/pdf");

    // Account and messages may be left out: the first then reads as absent, the second as an empty
    // list.
    const auto bare = read_integration_request(R"({"version":2,"requestId":"r","action":"status"})");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->smtp_account_id);
    EXPECT_TRUE(bare->messages.empty());

    // In array form the places are version, requestId, action, smtpAccountId and messages; null in
    // the fourth means no account. A message is seven texts followed by its list of attachments.
    const auto arrays = read_integration_request(
        R"([2,"r","send",null,[["quote","Q","7","a@example.test","s","t","",[["/q.pdf","q.pdf","application/pdf"]]]]])");
    ASSERT_TRUE(arrays);
    EXPECT_EQ(arrays->messages[0].source_kind, "quote");
    EXPECT_EQ(arrays->messages[0].attachments[0].file_name, "q.pdf");
    // Places at the end may be dropped, so three or four elements are enough.
    EXPECT_TRUE(read_integration_request(R"([2,"r","status"])"));
    EXPECT_TRUE(read_integration_request(R"([2,"r","status",3])"));
    // 255 is the largest version that reads; 256 is refused below. The reader does not insist on
    // version 2.
    EXPECT_EQ(read_integration_request(R"({"version":255,"requestId":"r","action":"status"})")->version, 255u);
}

TEST(SiblingRequest, RefusesWhatIsNoRequest) {
    // The 18 is the length of the text searched for, so it is swapped whole: the empty string
    // becomes null, which is not accepted.
    std::string null_number = kMessage;
    null_number.replace(null_number.find(R"("displayNumber":"")"), 18, R"("displayNumber":null)");
    std::string no_content_type = kMessage;
    // These 32 characters start at the comma, so what remains is still valid JSON and the missing
    // key is the only reason to refuse it.
    no_content_type.replace(no_content_type.find(R"(,"contentType":"application/pdf")"), 32, "");
    // The rows cover a version that is out of range or no integer, an action in the wrong case or
    // shape, a repeated key, text after the end, missing or mistyped values and a sixth array
    // element. A null for messages is refused although the key may be left out.
    for (const std::string& text : {
             std::string(R"({"version":256,"requestId":"r","action":"status"})"),
             std::string(R"({"version":"2","requestId":"r","action":"status"})"),
             std::string(R"({"version":-1,"requestId":"r","action":"status"})"),
             std::string(R"({"version":2.5,"requestId":"r","action":"status"})"),
             std::string(R"({"version":2,"requestId":"r","action":"Status"})"),
             std::string(R"({"version":2,"requestId":"r","action":{"status":null}})"),
             std::string(R"({"version":2,"requestId":"r","requestId":"s","action":"status"})"),
             std::string(R"({"version":2,"requestId":"r","action":"status"} {})"),
             std::string(R"({"version":2,"action":"status"})"),
             std::string(R"({"version":2,"requestId":1,"action":"status"})"),
             std::string(R"({"version":2,"requestId":"r","action":"status","messages":null})"),
             R"({"version":2,"requestId":"r","action":"send","messages":[)" + null_number + "]}",
             R"({"version":2,"requestId":"r","action":"send","messages":[)" + no_content_type + "]}",
             std::string(R"([2,"r","status",null,[],"extra"])"),
             std::string("not json"),
         })
        EXPECT_FALSE(read_integration_request(text)) << text;
}

// Only three members are set, so the text also pins the defaults: version 2, both flags false,
// counts of 0 and empty lists. Account values that are absent appear as null instead of being
// dropped.
TEST(SiblingResponse, WritesAllThirteenKeysInOrderWithNulls) {
    IntegrationResponse response;
    response.request_id = "unknown";
    response.app_version = "2.3.5";
    response.message = "m";
    std::string json;
    commands::JsonWriter w(json);
    w.value(response);
    EXPECT_EQ(json, R"({"version":2,"requestId":"unknown","ok":false,"ready":false,"appVersion":"2.3.5",)"
                    R"("smtpAccounts":[],"selectedSmtpAccountId":null,"smtpAccountName":null,"smtpFromEmail":null,)"
                    R"("sentCount":0,"failedCount":0,"failures":[],"message":"m"})");
}

} // namespace
} // namespace quill::records
