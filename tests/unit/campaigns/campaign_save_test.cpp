/*
 * Checks the save_campaign command from the JSON it receives to the rows it stores, and the
 * cleaning of attachment names on its own. Most tests take the valid object from input(), change a
 * few fields and pass it to save() for the stored campaign or to refusal() for the error sentence;
 * scalar() then looks into the tables directly. Bad input must be refused before anything is
 * stored, and a failure during storing must leave no row of that call behind. Saving an existing
 * campaign returns it to draft, unless it is running, scheduled or has deliveries, in which case
 * the save is refused.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "campaigns/campaign_save.h"
#include "campaigns/commands.h"
#include "database_command_test.h"
#include "delivery/campaign_content.h"
#include "storage/database.h"

namespace quill::campaigns {
namespace {

using nlohmann::json;

// Standard Base64 with padding. Three bytes fill the 24 bits of n, which are cut into four 6-bit
// indexes. For "a" (97) the indexes are 24 and 16, giving "YQ", and the two missing bytes become
// "==". Empty input gives an empty string.
std::string encode(const std::string& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The casts keep bytes above 127 positive. Where char is signed, such a byte would
        // otherwise be extended with ones and spoil the bits of its neighbours.
        std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        // The third and fourth characters stand for bytes that may not exist in the last group;
        // '=' in their place keeps the length a multiple of four.
        out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
}

// Takes plain bytes and encodes them here, so tests can state sizes and contents as they are after
// decoding.
json attachment(const std::string& name, const std::string& bytes, const std::string& type = "text/plain") {
    return {{"filename", name}, {"contentType", type}, {"base64Data", encode(bytes)}};
}

class CampaignSave : public testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        register_commands(table_);
        // The ids leave gaps on purpose of the refusal cases: lists 1 and 9 and account 42 do not
        // exist. Signature 6 has HTML made of blanks only, and signature 4 has HTML that ends in a
        // blank.
        sql(R"(
INSERT INTO email_lists (id, name) VALUES (2, 'Beta'), (5, 'Epsilon'), (7, 'Eta');
INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient)
    VALUES (1, 'Main', 'smtp.example.com', 587, 'starttls', 'u', 'a@example.com', 'a@example.com'),
           (3, 'Spare', 'smtp.example.com', 587, 'starttls', 'u', 'b@example.com', 'b@example.com');
INSERT INTO email_signatures (id, name, html_content, text_content)
    VALUES (4, 'Full', '<b>Ann</b> ', 'Ann'), (6, 'TextOnly', '  ', 'Regards');
)");
    }

    // An input the command accepts as it stands, built anew on each call so that one case's
    // changes don't reach the next. A null id asks for a new campaign, and with listIds empty the
    // single listId is used. The two recipient filters are left out, so they are optional.
    static json input() {
        return {{"id", nullptr},
                {"name", "  Spring  "},
                {"subject", "Hello {{firstName}}"},
                {"messageFormat", "html"},
                {"htmlBody", "<p>Hi</p>"},
                {"textBody", ""},
                {"listId", 2},
                {"listIds", json::array()},
                {"delayMinSeconds", 10},
                {"delayMaxSeconds", 20},
                {"verifyBeforeSend", true},
                {"smtpAccounts", json::array({{{"smtpAccountId", 1}, {"enabled", true}, {"campaignLimit", 50}}})},
                {"signatureId", nullptr},
                {"attachments", json::array()}};
    }
    json save(const json& in) { return run_json("save_campaign", {{"input", in}}); }
    std::string refusal(const json& in) { return failure_of("save_campaign", {{"input", in}}); }
    // Joins the first column of all rows with commas, writing NULL as a word; no rows give an
    // empty string. It opens its own connection, so it sees only what the command has committed.
    std::string scalar(const std::string& query) {
        auto db = storage::open_database(state_->database_path);
        auto statement = db.prepare(query);
        std::string out;
        while (statement.step()) {
            if (!out.empty()) out += ",";
            out += statement.is_null(0) ? "NULL" : statement.column<std::string>(0);
        }
        return out;
    }
};

TEST_F(CampaignSave, ChecksRunInOrderBeforeAnythingIsStored) {
    // `expected` is the start of the sentence. One that ends in a blank is followed by a cause
    // whose wording is left open.
    struct Case {
        const char* what;
        std::function<void(json&)> change;
        std::string expected;
    };
    const std::string name = "Campaign name and subject are required.";
    const Case cases[] = {
        {"blank name wins over everything",
         [](json& j) {
             // Name and format are both bad here, and the name sentence wins, so the name is
             // checked first.
             j["name"] = "  ";
             j["messageFormat"] = "x";
         },
         name},
        {"empty subject", [](json& j) { j["subject"] = ""; }, name},
        {"format is case-sensitive", [](json& j) { j["messageFormat"] = "HTML"; },
         "Choose either HTML or plain-text message format."},
        {"body of the chosen format", [](json& j) { j["htmlBody"] = " \n"; }, "Add a html message body."},
        {"plain body", [](json& j) { j["messageFormat"] = "plain"; }, "Add a plain message body."},
        {"max below min",
         [](json& j) {
             // 30 to 10 has two valid numbers in the wrong order; equal ends, such as 0 to 0, are
             // accepted elsewhere in these tests.
             j["delayMinSeconds"] = 30;
             j["delayMaxSeconds"] = 10;
         },
         "Enter a valid delay range."},
        {"negative min",
         [](json& j) {
             // -1 to 5 is in the right order, so this can only be refused for the negative value.
             j["delayMinSeconds"] = -1;
             j["delayMaxSeconds"] = 5;
         },
         "Enter a valid delay range."},
        {"consent filter", [](json& j) { j["recipientConsentFilter"] = "Opt_in"; },
         "Choose All, Opt-in (including Unknown), or Opt-out for consent."},
        {"status filter", [](json& j) { j["recipientStatusFilter"] = "any"; },
         "Choose All, Subscribe, or Unsubscribe for contact status."},
        {"enabled accounts all without a limit",
         [](json& j) {
             // One account is enabled without a limit and the other has a limit but is disabled. A
             // single entry must have both, so together they do not count.
             j["smtpAccounts"] = json::array({{{"smtpAccountId", 1}, {"enabled", true}, {"campaignLimit", 0}},
                                              {{"smtpAccountId", 3}, {"enabled", false}, {"campaignLimit", 9}}});
         },
         "Select at least one SMTP account with a sending limit."},
        {"list id zero", [](json& j) { j["listIds"] = json::array({0}); }, "Select at least one contact list."},
        {"no list at all", [](json& j) { j["listId"] = 0; }, "Select at least one contact list."},
        {"attachment named ..", [](json& j) { j["attachments"] = json::array({attachment("..", "x")}); },
         "Every attachment must have a valid filename."},
        {"attachment named /", [](json& j) { j["attachments"] = json::array({attachment("/", "x")}); },
         "Every attachment must have a valid filename."},
        {"unpadded Base64",
         [](json& j) {
             // "QQ" lacks its "==" and is refused, not completed. The sentence names a.txt, so the
             // path is cut down to the filename before the data is decoded.
             j["attachments"] =
                 json::array({{{"filename", "C:\\t\\a.txt"}, {"contentType", ""}, {"base64Data", "QQ"}}});
         },
         "Unable to decode attachment a.txt: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json in = input();
        c.change(in);
        const std::string answer = refusal(in);
        // Only the start is compared, because some sentences go on with a cause.
        EXPECT_EQ(answer.substr(0, c.expected.size()), c.expected);
        if (c.expected.back() == ' ') { // a cause follows
            // Makes sure that a cause is really given after the colon.
            EXPECT_GT(answer.size(), c.expected.size());
        }
    }
    // None of the refused saves has left a campaign behind.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM campaigns"), "0");
}

TEST_F(CampaignSave, CreatesADraftWithEveryPartStored) {
    json in = input();
    in["messageFormat"] = "plain";
    in["htmlBody"] = "";
    in["textBody"] = "Hi";
    in["delayMinSeconds"] = 0;
    in["delayMaxSeconds"] = 0;
    // The repeated 5 is dropped and the rest is sorted, so 5, 2, 5 is answered as 2, 5.
    in["listIds"] = json::array({5, 2, 5});
    // A disabled account with limit 0 is no obstacle as long as another entry is enabled and has a
    // limit.
    in["smtpAccounts"] = json::array({{{"smtpAccountId", 3}, {"enabled", false}, {"campaignLimit", 0}},
                                      {{"smtpAccountId", 1}, {"enabled", true}, {"campaignLimit", 50}}});
    in["signatureId"] = 4;
    // The first name is a full Windows path and is cut to report.pdf. The second has blanks, a
    // trailing slash and a "." part, which leave "notes", and its blank content type becomes
    // application/octet-stream.
    in["attachments"] = json::array(
        {attachment("C:\\Users\\me\\Docs\\report.pdf", "%PDF", "application/pdf"), attachment(" notes/./", "n", "  ")});
    const json saved = save(in);

    EXPECT_EQ(saved["name"], "Spring");
    EXPECT_EQ(saved["status"], "draft");
    EXPECT_EQ(saved["listId"], 2);
    EXPECT_EQ(saved["listIds"], json::array({2, 5}));
    EXPECT_EQ(saved["textBody"], "Hi");
    // The signature is copied into the campaign with a wrapper around it. Its HTML is taken as
    // stored, with the blank before the closing tag, and both versions are kept although the
    // message is plain text.
    EXPECT_EQ(saved["signatureHtml"], "<br><br><div class=\"quillstone-signature\"><b>Ann</b> </div>");
    EXPECT_EQ(saved["signatureText"], "\n\nAnn");
    const std::string id = std::to_string(saved["id"].get<std::int64_t>());
    // The disabled entry is kept, its limit raised to 1.
    EXPECT_EQ(scalar("SELECT smtp_account_id || ':' || enabled || ':' || campaign_limit FROM campaign_smtp_accounts "
                     "WHERE campaign_id = " +
                     id + " ORDER BY smtp_account_id"),
              "1:1:50,3:0:1");
    // The sizes are those of the decoded bytes: "%PDF" counts 4, not the 8 characters of its
    // Base64 form.
    EXPECT_EQ(
        scalar("SELECT filename || '|' || content_type || '|' || size_bytes FROM campaign_attachments ORDER BY id"),
        "report.pdf|application/pdf|4,notes|application/octet-stream|1");

    // Reading the files through the delivery loader shows that what goes out is the decoded data
    // under the cleaned name.
    const auto files = delivery::load_campaign_attachments(state_->database_path, saved["id"].get<std::int64_t>());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].data, "%PDF");
    EXPECT_EQ(files[1].filename, "notes");
}

TEST_F(CampaignSave, ASignatureWithBlankHtmlSnapshotsTheTextOnly) {
    json in = input();
    in["signatureId"] = 6;
    const json saved = save(in);
    // HTML of nothing but blanks counts as none, so no wrapper is stored around it, while the text
    // version still gets its two line breaks.
    EXPECT_EQ(saved["signatureHtml"], "");
    EXPECT_EQ(saved["signatureText"], "\n\nRegards");
}

TEST_F(CampaignSave, UpdateReturnsToDraftAndAddsFilesAfterTheOldOnes) {
    json in = input();
    in["attachments"] = json::array({attachment("old.txt", "o")});
    const std::int64_t id = save(in)["id"].get<std::int64_t>();
    // Puts the campaign into a later state with its dates filled in, so that the next save has
    // something to clear. repeat_after_seconds is not part of input() and must come through
    // unchanged.
    sql("UPDATE campaigns SET status = 'reviewed', test_sent_at = '2025-01-01 00:00:00', reviewed_at = "
        "'2025-01-01 00:00:00', scheduled_at = '2025-02-01 00:00:00', cancelled_at = '2025-01-03 00:00:00', "
        "repeat_after_seconds = 60");

    in["id"] = id;
    in["name"] = "Renamed";
    // An empty array removes nothing: old.txt is still there after this save and the next.
    in["attachments"] = json::array();
    EXPECT_EQ(save(in)["name"], "Renamed");
    // b.txt is given before a.txt and keeps that place, so files follow the order of the input and
    // not of their names.
    in["attachments"] = json::array({attachment("b.txt", "b"), attachment("a.txt", "a")});
    const json saved = save(in);
    EXPECT_EQ(saved["status"], "draft");
    for (const char* key : {"testSentAt", "reviewedAt", "scheduledAt", "cancelledAt"})
        EXPECT_TRUE(saved[key].is_null()) << key;
    EXPECT_EQ(saved["repeatAfterSeconds"], 60);
    EXPECT_EQ(scalar("SELECT filename FROM campaign_attachments ORDER BY id"), "old.txt,b.txt,a.txt");
    // Accounts are replaced where attachments are added to: after three saves with the same
    // account there is still one row.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM campaign_smtp_accounts"), "1");
}

TEST_F(CampaignSave, QueuedRunningOrScheduledCampaignsAreImmutable) {
    const std::string refused = "A queued campaign is an immutable snapshot. Duplicate it to change its content.";
    json in = input();
    const std::int64_t id = save(in)["id"].get<std::int64_t>();
    in["id"] = id;
    in["name"] = "Changed";
    sql("INSERT INTO contacts (id, email, consent_source) VALUES (1, 'c@example.com', 'form');");
    // There are no deliveries at this point, so each status is enough by itself to refuse the
    // save.
    for (const char* status : {"running", "scheduled"}) {
        sql(std::string("UPDATE campaigns SET status = '") + status + "'");
        EXPECT_EQ(refusal(in), refused) << status;
    }
    // Paused with a cancelled row: any delivery row at all keeps the snapshot.
    sql("UPDATE campaigns SET status = 'paused';"
        "INSERT INTO deliveries (campaign_id, contact_id, status) VALUES (" +
        std::to_string(id) + ", 1, 'cancelled')");
    EXPECT_EQ(refusal(in), refused);
    // The refused saves have changed neither the name nor the status.
    EXPECT_EQ(scalar("SELECT name || '/' || status FROM campaigns"), "Spring/paused");

    in["id"] = 999;
    // rfind with position 0 tests whether the sentence starts with these words; the cause after
    // them is left open.
    EXPECT_EQ(refusal(in).rfind("Unable to read the campaign status: ", 0), 0u);
}

TEST_F(CampaignSave, ALaterFailureStoresNothingOfTheCall) {
    struct Case {
        const char* what;
        std::function<void(json&)> change;
        std::string expected;
    };
    // These inputs have the right form and fail only when the database is consulted, some of them
    // after rows have already been written.
    const Case cases[] = {
        {"deleted signature", [](json& j) { j["signatureId"] = 99; }, "The selected email signature no longer exists."},
        {"second audience gone",
         [](json& j) {
             // List 2 exists, so the campaign's own row can refer to it; the save then stops at
             // the missing list 9.
             j["listIds"] = json::array({2, 9});
         },
         "Contact list 9 no longer exists."},
        {"first audience gone refused by the row's reference",
         [](json& j) {
             // The campaign row takes its list from listIds, here 1, and not from listId, which is
             // 2. The insert of the row therefore fails before the check that names a missing
             // list.
             j["listIds"] = json::array({1, 2});
         },
         "Unable to create the campaign: "},
        {"unknown account", [](json& j) { j["smtpAccounts"][0]["smtpAccountId"] = 42; },
         "Unable to save SMTP rotation: "},
        {"same account twice",
         [](json& j) {
             // A second entry for an account is an error even when it is disabled; the two are not
             // merged.
             j["smtpAccounts"].push_back({{"smtpAccountId", 1}, {"enabled", false}, {"campaignLimit", 1}});
         },
         "Unable to save SMTP rotation: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json in = input();
        in["attachments"] = json::array({attachment("a.txt", "a")});
        c.change(in);
        EXPECT_EQ(refusal(in).substr(0, c.expected.size()), c.expected);
        // The four counts are added, so a row left in any of the tables makes the sum differ from
        // 0. A save must therefore be all or nothing.
        EXPECT_EQ(scalar("SELECT (SELECT COUNT(*) FROM campaigns) + (SELECT COUNT(*) FROM campaign_lists) + "
                         "(SELECT COUNT(*) FROM campaign_smtp_accounts) + (SELECT COUNT(*) FROM campaign_attachments)"),
                  "0");
    }
}

TEST_F(CampaignSave, SizeLimitsAreOnDecodedBytesWithExactLimitsAllowed) {
    const std::string twenty_mib(20 * 1024 * 1024, 'x');
    json in = input();
    // 20 MiB is 20971520 bytes, but 27962028 characters in Base64, so a limit applied to the
    // encoded text would refuse this file.
    in["attachments"] = json::array({attachment("exact.bin", twenty_mib)});
    EXPECT_EQ(save(in)["attachments"][0]["sizeBytes"], 20 * 1024 * 1024);

    in["attachments"] = json::array({attachment("big.bin", twenty_mib + "y")});
    EXPECT_EQ(refusal(in), "big.bin exceeds the 20 MB per-file attachment limit.");

    const std::string thirteen_mib(13 * 1024 * 1024, 'z');
    // Each file is below the limit of 20, but together they come to 26 MiB, over the total of 25.
    in["attachments"] = json::array({attachment("one.bin", thirteen_mib), attachment("two.bin", thirteen_mib)});
    EXPECT_EQ(refusal(in), "Campaign attachments exceed the 25 MB total limit.");

    // Exactly 25 MiB over two files is allowed.
    in["attachments"] =
        json::array({attachment("p.bin", twenty_mib), attachment("q.bin", std::string(5 * 1024 * 1024, 'q'))});
    // The id is still null, so this makes another campaign, and the file saved at the start of the
    // test does not count towards its 20 + 5 MiB.
    EXPECT_EQ(save(in)["attachments"].size(), 2u);
}

TEST(AttachmentFilename, KeepsTheFinalWindowsPathComponent) {
    // nullptr marks names with nothing usable. Outer blanks go first, so "docs/  " becomes "docs/"
    // and gives "docs", while in "docs/ /" the last part is a blank and is refused. Trailing
    // separators and "." parts are passed over, but ".." is refused and does not fall back to the
    // part before it. Both slashes separate, and a drive prefix is dropped even without a slash,
    // as in "d:relative.txt".
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Users\\me\\report.pdf", "report.pdf"},
        {"d:relative.txt", "relative.txt"},
        {"  /srv/files/a b.txt  ", "a b.txt"},
        {"docs\\a.txt\\", "a.txt"},
        {"docs/a.txt/./.", "a.txt"},
        {"folder/ spaced.pdf ", "spaced.pdf"},
        {"name..", "name.."},
        {"..", nullptr},
        {"docs/..", nullptr},
        {"/", nullptr},
        {"   ", nullptr},
        {"C:", nullptr},
        {"C:\\", nullptr},
        {"docs/  ", "docs"},
        {"docs/ /", nullptr},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        const auto cleaned = clean_attachment_filename(name);
        if (expected) {
            EXPECT_EQ(cleaned.value_or("<none>"), expected);
        } else {
            // The streamed value is evaluated only when the check fails, and then the optional
            // holds a name.
            EXPECT_FALSE(cleaned.has_value()) << *cleaned;
        }
    }
}

} // namespace
} // namespace quill::campaigns
