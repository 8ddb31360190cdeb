/*
 * Drives the import, export and credential-test commands by name and compares their JSON answers,
 * exact failure sentences, database rows and stored passwords. Imports are fed literal text, so a
 * row's place in the string decides the row number in its message. The export test closes the loop
 * by importing the file it has just written. SMTP server, credential store and folder come from
 * the fixture, which can make a chosen store entry or the next mail fail. Ids are predictable
 * because the tests start with no accounts.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "account_fixture.h"

namespace quill::accounts {
namespace {

const std::string kHeader = "name,provider,host,port,security,username,password,from_email,reply_to_email,from_name,"
                            "verification_recipient,default_limit,is_verified\n";
// Comes first in the messages of an import, ahead of any row complaints, and stands alone when no
// row was refused.
const std::string kNotice = "Imported accounts remain unavailable for campaigns until verification is completed.";

class SmtpAccountFiles : public AccountCommandTest {
  protected:
    // Runs an import that is expected to succeed; the file name matters because its extension
    // selects the separator.
    nlohmann::json import(const std::string& filename, const std::string& content) {
        return run_json("import_smtp_accounts", {{"input", {{"filename", filename}, {"content", content}}}});
    }
    std::string import_failure(const std::string& filename, const std::string& content) {
        return failure_of("import_smtp_accounts", {{"input", {{"filename", filename}, {"content", content}}}});
    }
    // Binary mode keeps line endings as they are on disk, so an export can be compared byte for
    // byte. A file that cannot be opened reads as an empty string, which then fails the comparison
    // with the expected header.
    static std::string read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(SmtpAccountFiles, TheHeaderDecidesBeforeAnyRowIsRead) {
    // With no content there is no header either, and name is the first column reported as absent.
    EXPECT_EQ(import_failure("a.csv", ""), "The SMTP import is missing the name column.");
    EXPECT_EQ(import_failure("a.csv", "name,host,port,username,from_email\nA,h,25,u,a@example.com\n"),
              "The SMTP import is missing the password column.");
    // The separator follows the name: a comma file named .txt has one column "name,host,...".
    EXPECT_EQ(import_failure("accounts.TXT", kHeader), "The SMTP import is missing the name column.");
    // The quote opened in the header runs on over the line break to the end of the text. Parsing
    // therefore fails before any column can be looked up, and the sentence names the line where
    // the quote began.
    EXPECT_EQ(import_failure("a.csv", "\"name,host\nport"),
              "Unable to read SMTP import headers: a quoted field that begins on line 1 is never closed");
    // None of the four refusals may leave a row behind, not even the one whose content held a full
    // data row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM smtp_accounts"), 0);

    // Names are matched trimmed and in any case, in any order; the later of two equal names wins.
    const auto result = import("Accounts.TXT", " PASSWORD |Name|host|port|username|from_email|name\n"
                                               " pw |ignored|h|25|u|A@Example.com|Kept\n");
    // The .txt extension makes "|" the separator. The row holds "ignored" under the first Name and
    // "Kept" under the last, and it is the last that is stored.
    EXPECT_EQ(result["imported"], 1);
    EXPECT_EQ(run_json("list_smtp_accounts")[0]["name"], "Kept");
    // Blanks around the heading PASSWORD are dropped, but those around the value belong to the
    // password and survive.
    EXPECT_EQ(stored_password(1), " pw ");
}

TEST_F(SmtpAccountFiles, EachRowIsCheckedAndFilledAsTheFileAllows) {
    const std::string content = kHeader +
                                " One , ,h1, 587 ,,u1, p 1 , One@Example.com ,,Team,,,true\n"
                                "Two,google,h2,0,ssl,u2,,two@example.com,Help@Example.com,,Boss@Example.com,-4,\n"
                                "Three,custom,h3,70000,tls,u3,x,three@example.com,,,,12.5\n"
                                "Bad port,,h,5.5,,u,p,a@example.com\n"
                                "No port,,h,,,u,p,a@example.com\n"
                                "Bad from,,h,25,,u,p,not-an-address\n"
                                "Bad reply,,h,25,,u,p,a@example.com,reply@\n"
                                "\n"
                                "Short,,h,+25,,u,p,short@example.com\n"
                                "\"Broken\"x,,h,25,,u,p,a@example.com\n";
    const auto result = import("accounts.csv", content);
    // One, Two, Three and Short get in. The five invalid ones are the four rows refused by a field
    // check plus Broken, which cannot be split into fields; one bad row does not stop those around
    // it.
    EXPECT_EQ(result["imported"], 4);
    EXPECT_EQ(result["invalid"], 5);
    for (const char* zero : {"updated", "duplicates", "skipped", "risky"})
        EXPECT_EQ(result[zero], 0) << zero;
    // Messages follow the order of the file after the notice. Field complaints carry a "Row n:"
    // prefix, while a parse error names its line within the sentence.
    EXPECT_EQ(result["messages"], nlohmann::json::array({
                                      kNotice,
                                      "Row 5: Enter a valid SMTP port.",
                                      "Row 6: Enter a valid SMTP port.",
                                      "Row 7: Enter a valid From email address.",
                                      "Row 8: Enter a valid Reply-To email address.",
                                      "a quoted field on line 11 is followed by text before the next separator",
                                  }));

    const auto listed = run_json("list_smtp_accounts");
    std::map<std::string, nlohmann::json> by_name;
    // Indexing by name frees the checks from the list's order. The size is asserted next because
    // operator[] would quietly add a null entry for a missing name.
    for (const auto& a : listed)
        by_name[a["name"].get<std::string>()] = a;
    ASSERT_EQ(by_name.size(), 4u);
    const auto& one = by_name["One"];
    // Empty fields take defaults: provider custom, security starttls and a limit of 500. An empty
    // verification recipient falls back to the From address, here after it was trimmed and
    // lowercased.
    EXPECT_EQ(one["provider"], "custom");
    EXPECT_EQ(one["port"], 587);
    EXPECT_EQ(one["security"], "starttls");
    EXPECT_EQ(one["fromEmail"], "one@example.com");
    EXPECT_EQ(one["verificationRecipient"], "one@example.com");
    EXPECT_EQ(one["defaultLimit"], 500);
    // The file says true, but an import never takes verification over from the file; the account
    // starts active and unverified.
    EXPECT_EQ(one["isVerified"], false);
    EXPECT_EQ(one["isActive"], true);
    // The import asks for an integer port and does not apply the 1 to 65535 range that the
    // credential test uses: 0 and 70000 are kept, "+25" becomes 25, while 5.5 and an empty port
    // are refused.
    EXPECT_EQ(by_name["Two"]["port"], 0);
    EXPECT_EQ(by_name["Two"]["replyToEmail"], "help@example.com");
    EXPECT_EQ(by_name["Two"]["verificationRecipient"], "boss@example.com");
    // A whole number below 1 is raised to 1, so -4 gives 1. The 12.5 of Three is not a whole
    // number and counts as no limit given, hence 500.
    EXPECT_EQ(by_name["Two"]["defaultLimit"], 1);
    EXPECT_EQ(by_name["Three"]["port"], 70000);
    EXPECT_EQ(by_name["Three"]["defaultLimit"], 500);
    EXPECT_EQ(by_name["Short"]["port"], 25);
    // Every password as the file holds it, an empty one included.
    EXPECT_EQ(stored_password(one["id"].get<std::int64_t>()), " p 1 ");
    EXPECT_EQ(stored_password(by_name["Two"]["id"].get<std::int64_t>()), "");
    // Importing starts no verification, so no code may be pending on the new rows.
    EXPECT_EQ(count("SELECT COUNT(*) FROM smtp_accounts WHERE verification_code_hash IS NOT NULL"), 0);
}

TEST_F(SmtpAccountFiles, ACredentialStoreFailureEndsTheImportSayingWhatWasSaved) {
    // Row A takes id 1 and is saved, row B takes id 2 and meets the broken entry, and C is not
    // reached. B's account row must go again, otherwise an account without its password would
    // remain and the count would be 2.
    store_->broken.insert(secrets::smtp_user_name(2));
    const std::string rows = "A,,h,25,,u,p,a@example.com\nB,,h,25,,u,p,b@example.com\nC,,h,25,,u,p,c@example.com\n";
    EXPECT_EQ(import_failure("a.csv", kHeader + rows),
              "Unable to access the operating-system credential store: the keyring is locked. 1 account was imported "
              "before the failure.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM smtp_accounts"), 1);
    // Assignment replaces the set, so entry 2 works again. The removed id 2 is not handed out a
    // second time: row A now gets 3 and fails at once. With nothing saved in this run, the
    // sentence has no part about imported accounts.
    store_->broken = {secrets::smtp_user_name(3)};
    EXPECT_EQ(import_failure("a.csv", kHeader + rows),
              "Unable to access the operating-system credential store: the keyring is locked");
    EXPECT_EQ(count("SELECT COUNT(*) FROM smtp_accounts"), 1);
}

TEST_F(SmtpAccountFiles, AnExportWithoutPasswordsImportsBackAsUnverifiedCopies) {
    const auto empty_path = folder_.path() / "empty";
    // A chosen path without an extension gets ".csv" appended, and the command answers the path it
    // really wrote. With no accounts the file is just the header.
    EXPECT_EQ(run_json("export_smtp_accounts", {{"outputPath", empty_path.string()}}), empty_path.string() + ".csv");
    EXPECT_EQ(read_file(empty_path.string() + ".csv"), kHeader);

    const std::int64_t id =
        begin(new_account({{"name", "Sales, EU"}, {"replyToEmail", "help@example.com"}}))["accountId"]
            .get<std::int64_t>();
    // Confirming makes the first account verified, so its exported row ends in true and the later
    // import has something to disregard.
    ASSERT_EQ(confirm_failure(id, mailed_code()), "<no failure>");
    // Written straight to the table to get a name with quotes in it, an unverified account and the
    // table's own default limit of 500, which appears in the exported row.
    sql("INSERT INTO smtp_accounts (name, host, port, security, username, from_email, verification_recipient, "
        "created_at) VALUES ('Say \"hi\"', 'h', 25, 'none', 'u', 'b@example.com', 'b@example.com', '2020-01-01')");
    // Without an output path the file goes into the exports folder under a generated name; only
    // its beginning is fixed here.
    const std::string path = run_json("export_smtp_accounts").get<std::string>();
    EXPECT_TRUE(path.starts_with((folder_.path() / "exports" / "smtp-accounts-").string())) << path;
    const std::string written = read_file(path);
    // A name holding a comma is quoted, and a quote inside a name is doubled as well. The password
    // field stays empty for both accounts, although the first one has a password in the credential
    // store.
    EXPECT_EQ(written, kHeader +
                           "\"Sales, EU\",custom,smtp.example.com,587,starttls,sales@example.com,,sales@example.com,"
                           "help@example.com,Sales Team,owner@example.com,200,true\n"
                           "\"Say \"\"hi\"\"\",custom,h,25,none,u,,b@example.com,,,b@example.com,500,false\n");

    // Equal names and addresses do not make a row a duplicate: both come in as new accounts beside
    // the originals.
    const auto result = import("again.csv", written);
    EXPECT_EQ(result["imported"], 2);
    EXPECT_EQ(result["messages"], nlohmann::json::array({kNotice}));
    const auto listed = run_json("list_smtp_accounts");
    ASSERT_EQ(listed.size(), 4u);
    std::set<std::string> names;
    // The two copies come after the two accounts already there.
    for (const auto& a : listed)
        if (a["id"].get<std::int64_t>() > 2) {
            EXPECT_EQ(a["isVerified"], false);
            EXPECT_EQ(stored_password(a["id"].get<std::int64_t>()), "");
            names.insert(a["name"].get<std::string>());
        }
    // Comparing as a set proves that the comma and the quotes survived the round trip without
    // relying on the order of the list.
    EXPECT_EQ(names, (std::set<std::string>{"Sales, EU", "Say \"hi\""}));

    // A chosen folder must already exist; the export refuses the path and does not create "gone".
    EXPECT_EQ(failure_of("export_smtp_accounts", {{"outputPath", (folder_.path() / "gone" / "x.csv").string()}}),
              "The selected export folder no longer exists.");
}

class SmtpTester : public AccountCommandTest {
  protected:
    // Builds a complete, valid request with blanks and capitals to be normalised. The update
    // overwrites just the named keys, so a case such as {"port", 0} differs from the good request
    // in that one field.
    nlohmann::json input(nlohmann::json changes = nlohmann::json::object()) {
        nlohmann::json in = {{"host", " smtp.example.com "},
                             {"port", 465},
                             {"security", "ssl"},
                             {"username", " user "},
                             {"password", " secret "},
                             {"fromEmail", " From@Example.com "},
                             {"recipient", " Test@Example.COM "}};
        in.update(changes);
        return {{"input", in}};
    }
};

TEST_F(SmtpTester, SendsTheTestMessageAndStoresNothing) {
    EXPECT_EQ(run_json("test_smtp_credentials", input()),
              (nlohmann::json{{"success", true}, {"response", mail::reply_code_text(250)}}));
    const auto sent = transport_->sent();
    ASSERT_EQ(sent.size(), 1u);
    // Host, user name and addresses arrive trimmed, the addresses also lowercased, while the
    // password is passed on with its blanks.
    EXPECT_EQ(sent[0].server.host, "smtp.example.com");
    EXPECT_EQ(sent[0].server.username, "user");
    EXPECT_EQ(sent[0].server.password, " secret ");
    EXPECT_EQ(sent[0].server.from_email, "from@example.com");
    EXPECT_EQ(sent[0].server.from_name, "Quillstone SMTP Tester");
    EXPECT_EQ(sent[0].server.reply_to_email, "");
    EXPECT_EQ(sent[0].email.to_email, "test@example.com");
    EXPECT_NE(sent[0].email.text_body.find("code is SMTP-TEST."), std::string::npos);
    // Counts cannot be negative, so a sum of zero proves both tables empty.
    EXPECT_EQ(count("SELECT COUNT(*) FROM smtp_accounts") + count("SELECT COUNT(*) FROM smtp_usage_events"), 0);
    EXPECT_EQ(stored_password(1), std::nullopt);

    // The sentence is built from a fixed opening, the transport's own text and advice chosen from
    // that text.
    transport_->fail_next("SMTP delivery failed: permanent error (535): 5.7.8 no");
    EXPECT_EQ(failure_of("test_smtp_credentials", input()),
              "Verification email was not sent. SMTP delivery failed: permanent error (535): 5.7.8 no The server "
              "rejected the username or password. Confirm whether the provider requires an app-specific password.");
}

TEST_F(SmtpTester, RefusesIncompleteCredentialsAndBadAddressesWithoutSending) {
    const std::string credentials = "Enter complete and valid SMTP credentials.";
    const std::string addresses = "Enter valid From and test recipient email addresses.";
    // Security must match exactly, so capitals or a leading blank are refused, not corrected. The
    // last case breaks both rules and shows that the credentials are judged before the addresses.
    const std::vector<std::pair<nlohmann::json, std::string>> cases = {
        {{{"host", "  "}}, credentials},
        {{{"username", "\t"}}, credentials},
        {{{"password", ""}}, credentials},
        {{{"port", 0}}, credentials},
        {{{"port", 65536}}, credentials},
        {{{"port", -25}}, credentials},
        {{{"security", "SSL"}}, credentials},
        {{{"security", " ssl"}}, credentials},
        {{{"fromEmail", "nobody"}}, addresses},
        {{{"recipient", "a@"}}, addresses},
        {{{"port", 0}, {"fromEmail", "x"}}, credentials},
    };
    for (const auto& [changes, sentence] : cases)
        EXPECT_EQ(failure_of("test_smtp_credentials", input(changes)), sentence) << changes;
    // Checked once after the loop: a single mail sent by any case would show here.
    EXPECT_TRUE(transport_->sent().empty());
}

} // namespace
} // namespace quill::accounts
