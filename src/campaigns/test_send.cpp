/*
 * Sends one real message of a campaign to an address the user typed, before the campaign is
 * queued. The checks run first, then the password is read, the message is assembled for a made-up
 * contact and the transport sends it. Only a successful send is recorded, as usage of the account
 * and as a tested campaign. The order matters: a refused request never reaches the transport, and
 * a failed send leaves no usage entry.
 */
#include "campaigns/test_send.h"

#include <algorithm>
#include <exception>

#include "accounts/daily_usage.h"
#include "accounts/smtp_accounts.h"
#include "accounts/smtp_server.h"
#include "campaigns/campaign_reader.h"
#include "campaigns/lifecycle/transitions.h"
#include "commands/errors.h"
#include "core/text.h"
#include "delivery/campaign_content.h"
#include "delivery/message_assembly.h"
#include "delivery/message_ids.h"
#include "secrets/credentials.h"
#include "storage/database.h"
#include "storage/row_helpers.h"
#include "storage/sqlite.h"

namespace quill::campaigns {

namespace {

using commands::UserError;

constexpr std::string_view kSubjectPrefix = "[Quillstone test] ";

// An account that is listed for the campaign but switched off there counts as not selected.
bool is_selected(const records::Campaign& campaign, std::int64_t account_id) {
    return std::any_of(campaign.smtp_accounts.begin(), campaign.smtp_accounts.end(),
                       [&](const auto& s) { return s.smtp_account_id == account_id && s.enabled; });
}

// The same two statuses that mark_tested turns into a tested draft.
bool before_queueing(const std::string& status) {
    return status == "draft" || status == "reviewed";
}

// The checks that come before anything is read for the message; answers the sending account.
records::SmtpAccount checked_account(const core::AppState& state, const records::TestSendInput& input) {
    if (input.recipient.find('@') == std::string::npos) throw UserError("Enter a valid test recipient email address.");
    const records::Campaign campaign = read_campaign(state.database_path, input.campaign_id);
    if (!before_queueing(campaign.status))
        throw UserError("Test sends are only available before a campaign is queued.");
    if (!is_selected(campaign, input.smtp_account_id))
        throw UserError("Choose one of this campaign's selected SMTP accounts.");
    // The campaign's own list says only that the account was chosen; whether it is active and
    // verified comes from the account record, read at this moment.
    records::SmtpAccount account = accounts::read_smtp_account(state.database_path, input.smtp_account_id);
    if (!account.is_active || !account.is_verified)
        throw UserError("The selected SMTP account must be active and verified.");
    return account;
}

mail::OutgoingEmail test_message(const core::AppState& state, const records::TestSendInput& input,
                                 const records::SmtpAccount& account) {
    // The recipient need not be a stored contact: the merge data comes from this made-up one.
    const records::Contact contact = preview_contact(input.recipient, std::chrono::system_clock::now());
    const delivery::CampaignMaterial material =
        delivery::load_campaign_material(state.database_path, input.campaign_id);
    // No footer language: the settings language decides, as it would for a recipient without a stored footer.
    delivery::MessageSettings settings{.footer_language = "",
                                       .message_id = delivery::test_message_id(account.from_email)};
    mail::OutgoingEmail email = delivery::assemble_campaign_message(material, contact, settings);
    // Added after assembly, so the prefix is never treated as campaign content: the subject
    // "Hello" arrives as "[Quillstone test] Hello".
    email.subject = std::string(kSubjectPrefix) + email.subject;
    email.to_email = input.recipient;
    return email;
}

// Failure arrives in two ways, as an exception or as result.failure. Both become a UserError, so
// the caller goes on to record_test only with the server's success text in hand.
std::string send_or_fail(mail::Transport& transport, const mail::SmtpServer& server, const mail::OutgoingEmail& email) {
    mail::SendResult result;
    try {
        result = transport.send(server, email);
    } catch (const std::exception& e) {
        throw UserError(std::string("The SMTP test worker stopped unexpectedly: ") + e.what());
    }
    if (result.failure) throw UserError(result.failure->message);
    return result.success_text;
}

// Three statements, each on its own: a failure keeps what came before it, so a sent test is always counted.
void record_test(const core::AppState& state, const records::TestSendInput& input, const std::string& response) {
    auto db = storage::open_database(state.database_path);
    storage::or_fail("The test was sent, but SMTP usage could not be recorded: ", [&] {
        accounts::record_usage_event(db, input.smtp_account_id, "test",
                                     text::fold_ascii_lower(text::trim_white_space(input.recipient)));
    });
    // A campaign queued while the message was on its way keeps its status: only a draft is marked as tested.
    lifecycle::mark_tested(db, input.campaign_id,
                           "Test message sent to " + input.recipient + ". SMTP response: " + response);
}

} // namespace

// Fixed values in the personal fields give merge fields something to show. The time is a
// parameter, so equal arguments give an equal contact.
records::Contact preview_contact(const std::string& recipient, std::chrono::system_clock::time_point now) {
    records::Contact c;
    c.email = recipient;
    c.first_name = "Preview";
    c.last_name = "Recipient";
    c.display_name = "Preview Recipient";
    c.country = "Test";
    c.country_code = "TS";
    c.company = "Quillstone";
    c.language = "English";
    c.language_code = "en";
    c.lead_source = "Campaign preview";
    c.consent = "opt_in";
    c.product = "Quillstone";
    c.purpose = "Campaign preview";
    c.verification_status = "valid";
    c.consent_source = "test_send";
    c.consent_at = core::rfc3339_utc(now);
    // Copied from consent_at, so both times agree exactly.
    c.created_at = c.consent_at;
    c.status = "subscribed";
    return c;
}

records::Campaign test_send_campaign(const core::AppState& state, const records::TestSendInput& input,
                                     mail::Transport& transport) {
    const records::SmtpAccount account = checked_account(state, input);
    // Read only once the checks have passed, then moved into the server settings instead of being
    // copied.
    std::string password = secrets::read_smtp_password(account.id);
    const mail::OutgoingEmail email = test_message(state, input, account);
    const std::string response = send_or_fail(transport, accounts::smtp_server(account, std::move(password)), email);
    record_test(state, input, response);
    // Read again because mark_tested may have changed the status since the checks; the caller gets
    // the campaign as it is stored now.
    return read_campaign(state.database_path, input.campaign_id);
}

} // namespace quill::campaigns
