/*
 * Builds a campaign mail in three steps: each campaign text is rendered on its own, the
 * unsubscribe footer is joined to the finished bodies, and the results are moved into the outgoing
 * mail. Because the footer is added after rendering, it goes through neither the spintax nor the
 * placeholder step here.
 */
#include "delivery/message_assembly.h"

#include <tuple>

#include "mail/personalization.h"
#include "mail/unsubscribe.h"

namespace quill::delivery {

namespace {

// Each call resolves its own spintax, so the same alternatives written in the subject and in a
// body can come out differently within one mail.
std::string render(std::string_view text, const records::Contact& contact, mail::PlaceholderTarget target,
                   const mail::SpintaxChoice& choose) {
    return mail::render_personalization(mail::resolve_spintax(text, choose), contact, target);
}

} // namespace

mail::OutgoingEmail assemble_campaign_message(const CampaignMaterial& material, const records::Contact& contact,
                                              const MessageSettings& settings) {
    using mail::PlaceholderTarget;
    const CampaignContent& c = material.content;
    std::string html;
    // For any other format the HTML body starts empty; the text body is rendered either way.
    if (c.message_format == "html")
        html = render(c.html_body, contact, PlaceholderTarget::html, settings.choose) +
               render(c.signature_html, contact, PlaceholderTarget::html, settings.choose);
    std::string text = render(c.text_body, contact, PlaceholderTarget::text, settings.choose) +
                       render(c.signature_text, contact, PlaceholderTarget::text, settings.choose);
    if (c.unsubscribe.monitoring_enabled) {
        const std::string footer = mail::resolve_unsubscribe_footer(c.unsubscribe, settings.footer_language);
        std::tie(html, text) = mail::append_unsubscribe_footer(html, text, footer);
    }

    mail::OutgoingEmail email;
    email.subject = render(c.subject, contact, PlaceholderTarget::header, settings.choose);
    email.html_body = std::move(html);
    email.text_body = std::move(text);
    // Copied rather than moved, since the material also serves the run's later messages.
    email.attachments = material.attachments;
    email.message_id = settings.message_id;
    return email;
}

} // namespace quill::delivery
