/*
 * Turns a compose request into one sent message in a fixed order: check the input, read a usable
 * account and its password, prepare the message with its Sent copy, send it, record it. A failure
 * up to and including the send is thrown and skips the recording; after a successful send, a
 * recording problem becomes the outcome's warning. The transport and the clock come from the
 * services, and the copy holds the same rendered texts as the message.
 */
#include "outbox/individual_send.h"

#include <exception>
#include <set>

#include "accounts/smtp_server.h"
#include "commands/errors.h"
#include "commands/json_writer.h"
#include "core/app_state.h"
#include "core/text.h"
#include "mail/address_syntax.h"
#include "mail/mailer.h"
#include "mail/message_id.h"
#include "mail/outgoing_attachments.h"
#include "mail/personalization.h"
#include "outbox/individual_lookups.h"
#include "outbox/sent_records.h"
#include "secrets/credentials.h"

namespace quill::outbox {

using namespace mail;

namespace {

using commands::UserError;

// Runs first, so that a bad request is refused before the database or the stored password is
// touched. One body is enough: plain text or HTML.
void check_input(const records::SendIndividualEmailInput& in) {
    if (!is_valid_email_address(in.to_email, AddressForm::address_only))
        throw UserError("Enter a valid recipient email address.");
    if (text::is_blank(in.subject)) throw UserError("Enter an email subject.");
    if (text::is_blank(in.text_body) && text::is_blank(in.html_body))
        throw UserError("Write an email message before sending.");
}

// The personalised message and its Sent copy, which share every text.
struct Prepared {
    OutgoingEmail email;
    inbox::SentCopy copy;
};

Prepared prepare_message(const records::SendIndividualEmailInput& in, const records::SmtpAccount& account,
                         const std::filesystem::path& database_path, const IndividualSendServices& services,
                         bool personalize) {
    const std::string recipient = normalize_email_address(in.to_email);
    const records::Contact contact = find_contact_by_email(database_path, recipient, in.recipient_name);
    const campaigns::SignatureAdditions signature = load_signature_html(database_path, in.signature_id);
    // Seeded with the recipient, and Cc is read before Bcc: a Bcc address equal to the recipient
    // or to a Cc address is dropped, so it is not addressed twice.
    std::set<std::string> taken{recipient};
    Prepared p;
    p.email.to_email = recipient;
    p.email.cc_emails = validate_email_field(in.cc_emails, "Cc", taken);
    p.email.bcc_emails = validate_email_field(in.bcc_emails, "Bcc", taken);
    p.email.attachments = collect_outgoing_attachments(in.attachments);

    if (!text::is_blank(contact.display_name)) p.email.recipient_name = contact.display_name;
    // Read once, so that the copy's uid and received_at name the same moment.
    const auto sent_at = services.now();
    const std::string message_id = individual_message_id(account.id, account.from_email);
    p.email.message_id = message_id;
    const auto render = [&](std::string_view text, PlaceholderTarget target) {
        return personalize ? render_personalization(text, contact, target) : std::string(text);
    };
    // A blank HTML body stays unset, without the signature; the text body is set in either case,
    // and for an HTML-only message it amounts to the text signature.
    if (!text::is_blank(in.html_body))
        p.email.html_body =
            render(in.html_body, PlaceholderTarget::html) + render(signature.html, PlaceholderTarget::html);
    p.email.text_body = render(in.text_body, PlaceholderTarget::text) + render(signature.text, PlaceholderTarget::text);
    p.email.subject = render(text::trim_white_space(in.subject), PlaceholderTarget::header);

    inbox::SentCopy& c = p.copy;
    c.account_id = account.id;
    // Microseconds since 1970, negated: 1,700,000,000 seconds gives -1700000000000000. The sign
    // keeps it apart from the positive UIDs of IMAP servers.
    c.uid = -std::chrono::duration_cast<std::chrono::microseconds>(sent_at.time_since_epoch()).count();
    c.message_id = message_id;
    c.sender_name = account.from_name;
    c.sender_email = account.from_email;
    c.to_line = recipient;
    c.cc_line = text::join(p.email.cc_emails, ", ");
    c.subject = p.email.subject;
    c.received_at = core::rfc3339_utc(sent_at);
    c.text_body = p.email.text_body;
    c.html_body = p.email.html_body;
    c.attachments = p.email.attachments;
    // Done before the send, so a copy whose attachments cannot be written as JSON stops the
    // message instead of failing after it left.
    try {
        c.attachments_json = commands::to_json_text(to_sent_copy_attachments(c.attachments));
    } catch (const std::exception& e) {
        throw UserError(std::string("Unable to prepare the sent message copy: ") + e.what());
    }
    return p;
}

std::string send_or_fail(Transport& transport, const SmtpServer& server, const OutgoingEmail& email) {
    SendResult result;
    try {
        result = transport.send(server, email);
    } catch (const std::exception& e) {
        throw UserError(std::string("The individual email stopped unexpectedly: ") + e.what());
    }
    // Outside the try, so the handler above cannot turn it into a plain UserError and lose the
    // retryable flag.
    if (result.failure) throw IndividualSendError(result.failure->message, result.failure->retryable);
    return result.success_text;
}

} // namespace

IndividualSendServices default_individual_send_services() {
    return {std::make_shared<SmtpTransport>(), [] { return std::chrono::system_clock::now(); }};
}

IndividualSendOutcome send_individual_message(const records::SendIndividualEmailInput& input,
                                              const std::filesystem::path& database_path,
                                              const IndividualSendServices& services,
                                              const IndividualSendOptions& options) {
    check_input(input);
    const records::SmtpAccount account = read_sending_account(database_path, input.smtp_account_id);
    if (!account.is_active || !account.is_verified) throw UserError("Select an active, verified sending account.");
    std::string password = secrets::read_smtp_password(account.id);
    Prepared prepared = prepare_message(input, account, database_path, services, options.personalize);
    // Added after rendering, so placeholders in these headers are not filled and the Sent copy
    // does not carry them.
    prepared.email.extra_headers = options.extra_headers;

    IndividualSendOutcome outcome;
    outcome.smtp_result =
        send_or_fail(*services.transport, accounts::smtp_server(account, std::move(password)), prepared.email);
    outcome.warning = record_sent_message(database_path, prepared.copy);
    return outcome;
}

} // namespace quill::outbox
