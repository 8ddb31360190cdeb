/*
 * Covers changing and removing accounts that already exist: editing the descriptive fields,
 * updating several at once, and deleting one or many. Accounts are inserted with SQL and given an
 * SMTP and an IMAP password, so a test can compare what remains in the database with what remains
 * in the credential store. The two cannot share a transaction, which is why deletion is tested
 * both for a refusal by the database and for a failure of the store.
 */
#include <gtest/gtest.h>

#include "account_fixture.h"

namespace quill::accounts {
namespace {

class SmtpMaintenance : public AccountCommandTest {
  protected:
    // The passwords carry the id, "p1" and "i1" for account 1, so a surviving or mixed-up entry
    // can be told apart. The limit of 300 serves as the unchanged value in the bulk tests.
    void add(int id, int verified = 0) {
        sql("INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, is_verified, "
            "verification_recipient, default_limit) VALUES (" +
            std::to_string(id) + ", 'A" + std::to_string(id) + "', 'h', 587, 'starttls', 'u', 'a@example.com', " +
            std::to_string(verified) + ", 'o@example.com', 300)");
        secrets::store_smtp_password(id, "p" + std::to_string(id));
        secrets::store_imap_password(id, "i" + std::to_string(id));
    }
    // A valid edit of account 1, with the given keys replacing the defaults; a refusal case names
    // just what it breaks.
    nlohmann::json metadata(nlohmann::json changes) {
        nlohmann::json in = {{"accountId", 1},
                             {"name", " Renamed "},
                             {"fromEmail", " New@Example.com "},
                             {"replyToEmail", ""},
                             {"fromName", " Me "}};
        in.update(changes);
        return {{"input", in}};
    }
    // Looks straight into the store's memory and gives nullopt when there is no entry.
    std::optional<std::string> imap_password(int id) {
        return store_->memory.peek(secrets::kImapService, secrets::imap_user_name(id));
    }
};

TEST_F(SmtpMaintenance, MetadataIsCheckedInOrderAndKeepsVerification) {
    add(1, 1);
    // The first two cases hold two faults each and fix the order: name before From address, From
    // before Reply-To. The name is made of blanks including U+3000, the ideographic space, so
    // trimming must know more than ASCII blanks.
    const std::vector<std::pair<nlohmann::json, std::string>> refusals = {
        {{{"name", " \u3000 "}, {"fromEmail", "bad"}}, "Enter an SMTP account name."},
        {{{"fromEmail", "bad"}, {"replyToEmail", "bad"}}, "Enter a valid From email address."},
        {{{"replyToEmail", "bad@"}}, "Enter a valid Reply-To email address."},
        {{{"accountId", 2}}, "The SMTP account no longer exists."},
    };
    for (const auto& [changes, sentence] : refusals)
        EXPECT_EQ(failure_of("update_smtp_account_metadata", metadata(changes)), sentence) << changes;

    const auto updated = run_json("update_smtp_account_metadata", metadata(nlohmann::json::object()));
    EXPECT_EQ(updated["name"], "Renamed");
    EXPECT_EQ(updated["fromEmail"], "new@example.com");
    // An empty Reply-To is accepted and stays empty; the address check applies only when something
    // was entered.
    EXPECT_EQ(updated["replyToEmail"], "");
    EXPECT_EQ(updated["fromName"], "Me");
    // The account was added as verified and remains so even though its From address changed.
    // Starting a verification for an edited account, by contrast, resets the flag.
    EXPECT_EQ(updated["isVerified"], true);
    EXPECT_EQ(
        run_json("update_smtp_account_metadata", metadata({{"replyToEmail", " Help@Example.com"}}))["replyToEmail"],
        "help@example.com");
}

TEST_F(SmtpMaintenance, BulkUpdateIsCheckedAndAllOrNothing) {
    add(1);
    add(2);
    const auto bulk = [](nlohmann::json in) { return nlohmann::json{{"input", in}}; };
    EXPECT_EQ(
        failure_of("bulk_update_smtp_accounts", bulk({{"accountIds", nlohmann::json::array()}, {"isActive", false}})),
        "Select at least one SMTP account.");
    // A null setting counts as not given, so this request has nothing to change.
    EXPECT_EQ(failure_of("bulk_update_smtp_accounts", bulk({{"accountIds", {1}}, {"defaultLimit", nullptr}})),
              "Choose at least one setting to update.");
    EXPECT_EQ(failure_of("bulk_update_smtp_accounts", bulk({{"accountIds", {1}}, {"defaultLimit", 0}})),
              "The daily sending limit must be at least 1.");
    // The unknown 9 stands between two known ids. Account 1 comes before it, so an update made one
    // by one and not undone would leave 1 at 50; the count of 300s below would then be 1 instead
    // of 2.
    EXPECT_EQ(failure_of("bulk_update_smtp_accounts", bulk({{"accountIds", {1, 9, 2}}, {"defaultLimit", 50}})),
              "SMTP account 9 no longer exists.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM smtp_accounts WHERE default_limit = 300"), 2);

    const auto listed = run_json("bulk_update_smtp_accounts", bulk({{"accountIds", {1, 2}}, {"isActive", false}}));
    ASSERT_EQ(listed.size(), 2u);
    // Only the active flag was sent, so the limit must still be 300.
    for (const auto& account : listed) {
        EXPECT_EQ(account["isActive"], false);
        EXPECT_EQ(account["defaultLimit"], 300);
    }
    run_json("bulk_update_smtp_accounts", bulk({{"accountIds", {2}}, {"defaultLimit", 40}, {"isActive", true}}));
    // Packs both columns into one number: a limit of 40 and an active flag of 1 give 401.
    EXPECT_EQ(count("SELECT default_limit * 10 + is_active FROM smtp_accounts WHERE id = 2"), 401);
}

TEST_F(SmtpMaintenance, DeletingTakesTheAccountsTheirCascadedRowsAndEveryPassword) {
    add(1);
    add(2);
    add(3);
    // Rows that depend on account 1 and are expected to vanish with it through the database's
    // cascade.
    sql("INSERT INTO smtp_usage_events (smtp_account_id, usage_type) VALUES (1, 'test');"
        "INSERT INTO imap_accounts (smtp_account_id, host, port, security, username) "
        "VALUES (1, 'imap.example.com', 993, 'ssl', 'u')");
    // Account 3 is in a campaign: deleting it with another deletes neither.
    sql("INSERT INTO email_lists (id, name) VALUES (1, 'L');"
        "INSERT INTO campaigns (id, name, subject, list_id) VALUES (1, 'C', 'S', 1);"
        "INSERT INTO campaign_smtp_accounts (campaign_id, smtp_account_id) VALUES (1, 3)");
    // Account 2 could be deleted on its own, but the foreign key on 3 refuses the statement as a
    // whole and all three rows remain.
    EXPECT_EQ(failure_of("delete_smtp_accounts", {{"accountIds", {2, 3}}}),
              "Unable to delete the selected SMTP accounts. An account may be used by a campaign: FOREIGN KEY "
              "constraint failed");
    EXPECT_EQ(count("SELECT COUNT(*) FROM smtp_accounts"), 3);
    EXPECT_EQ(failure_of("delete_smtp_account", {{"accountId", 3}}),
              "Unable to delete this SMTP account. It may be used by a campaign: FOREIGN KEY constraint failed");
    EXPECT_EQ(failure_of("delete_smtp_accounts", {{"accountIds", nlohmann::json::array()}}),
              "Select at least one SMTP account.");

    // Id 42 does not exist and is passed over silently. Success has no value to return, hence the
    // JSON null.
    EXPECT_EQ(run("delete_smtp_accounts", {{"accountIds", {1, 42}}}), "null");
    EXPECT_EQ(count("SELECT COUNT(*) FROM smtp_accounts WHERE id = 1"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM imap_accounts"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM smtp_usage_events"), 0);
    EXPECT_EQ(stored_password(1), std::nullopt);
    EXPECT_EQ(imap_password(1), std::nullopt);
    // Account 2 was named in the refused deletion above. Its password is still there, so the store
    // must not be touched until the rows are really gone.
    EXPECT_EQ(stored_password(2), "p2");

    // The single form has to clear both store entries too, not just the row.
    EXPECT_EQ(run("delete_smtp_account", {{"accountId", 2}}), "null");
    EXPECT_EQ(stored_password(2), std::nullopt);
    EXPECT_EQ(imap_password(2), std::nullopt);
}

TEST_F(SmtpMaintenance, ACredentialThatCannotBeRemovedIsReportedOnceAfterAllOthersAreGone) {
    add(1);
    add(2);
    // The IMAP entry of the first account fails, which leaves its SMTP entry and both entries of
    // account 2 still to be removed.
    store_->broken.insert(secrets::imap_user_name(1));
    EXPECT_EQ(failure_of("delete_smtp_accounts", {{"accountIds", {1, 2}}}),
              "Unable to access the operating-system credential store: the keyring is locked");
    // The rows stay deleted although the command reports a failure; an error from the store does
    // not bring the accounts back.
    EXPECT_EQ(count("SELECT COUNT(*) FROM smtp_accounts"), 0);
    // Every entry that could be removed was, the later account's included.
    EXPECT_EQ(stored_password(1), std::nullopt);
    EXPECT_EQ(stored_password(2), std::nullopt);
    EXPECT_EQ(imap_password(2), std::nullopt);
}

} // namespace
} // namespace quill::accounts
