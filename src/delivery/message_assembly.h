// One campaign message for one recipient: the campaign's material (read once per run) rendered for a contact,
// with the signature, the unsubscribe footer, the attachments and the Message-ID the caller made for it.
#pragma once

#include <string>
#include <string_view>

#include "delivery/campaign_content.h"
#include "mail/models.h"
#include "mail/spintax.h"
#include "records/contacts_results.h"

namespace quill::delivery {

// What differs between the messages of one run, apart from the contact.
struct MessageSettings {
    // The language whose footer is wanted: a delivery's contact's language code; empty lets the settings
    // language decide.
    std::string_view footer_language;
    std::string message_id;
    mail::SpintaxChoice choose = mail::random_spintax_choice();
};

// Subject, bodies, attachments and Message-ID; the recipient (`to_email`, `recipient_name`) is the caller's.
// Spintax is resolved in the campaign's own texts before the contact's values go in, so a value is never read as
// spintax; values are escaped for the HTML body and kept on one line in the subject. Never fails.
mail::OutgoingEmail assemble_campaign_message(const CampaignMaterial& material, const records::Contact& contact,
                                              const MessageSettings& settings);

} // namespace quill::delivery
