/*
 * Builds a set of starter email templates and stores them once per database. Seeding first looks
 * for a marker row and, when it is missing, inserts the templates and the marker ahead of one
 * commit. HTML templates are made by filling a design's texts and colours into one of five row
 * layouts, inside a page shell and footer common to them, while plain-text templates are stored as
 * written. The html_templates table must exist before seeding runs; the table holding the marker
 * is created here.
 */
#include "storage/seed_templates.h"

#include <array>
#include <optional>
#include <vector>

#include "storage/migrations.h"

namespace quill::storage {
namespace {

// A placeholder the user replaces with their own link.
constexpr std::string_view kButtonLink = "https://example.com/";

// The id goes in as a path segment without URL encoding, so it must already be valid there, like
// the "photo-..." ids in kDesigns. The w=1200 asks for an image twice as wide as the 600 pixels
// hero_image shows, which keeps it sharp on dense screens.
std::string photo(std::string_view id) {
    return "https://images.unsplash.com/" + std::string(id) + "?w=1200";
}

// Pairs a design with its photo id because the full image URL is built at run time: the design's
// image_url stays empty in the table and starter_rows fills it in on a copy.
struct StarterDesignData {
    StarterDesign design;
    std::string_view photo_id;
};

// Fields are set by position, so their order must follow StarterDesign; the empty string after
// each intro is the image_url slot. The size is part of the type: an extra entry without raising
// 10 does not compile, and a removed entry without lowering it leaves a blank design that would
// still be rendered and seeded. The {{first_name}} marks pass through rendering unchanged and are
// stored as part of the template.
const std::array<StarterDesignData, 10> kDesigns{{
    {{"Marketing · Product launch", "A first look at something new, made for your customers.", "NEW PRODUCT",
      "Meet the next thing your customers will love.",
      "Hi {{first_name}}, introduce your latest product with one clear promise, a strong visual and a single action.",
      "", "Close-up view of modern technology components", "#8b5dff", "#f4f1fb", "#171229", "#ffffff",
      "Explore the launch", "Built around one meaningful improvement",
      "Replace this paragraph with the customer problem you solved and the outcome your new product creates.",
      StarterLayout::hero},
     "photo-1518770660439-4636190af475"},
    {{"Marketing · Flash sale", "A short, focused promotion with a clear deadline.", "48-HOUR OFFER",
      "A bright offer. A simple decision.",
      "Hi {{first_name}}, reward your audience with a time-limited offer and keep the message focused on one product "
      "or collection.",
      "", "Curated clothing collection on a rail", "#ff5d55", "#fff3e8", "#fff7d1", "#2b173c", "Shop the offer",
      "USE CODE: WEEKEND20",
      "20% off selected items until Sunday at midnight. Update the code, deadline and conditions before sending.",
      StarterLayout::offer},
     "photo-1441986300917-64674bd600d8"},
    {{"Marketing · Monthly newsletter", "Stories, ideas and one useful takeaway for this month.", "THE MONTHLY EDIT",
      "A quieter way to keep your audience close.",
      "Hello {{first_name}}, lead with one thoughtful story, then point readers toward the update that matters most.",
      "", "Calm modern workspace with natural light", "#563a9c", "#f5f1ea", "#ffffff", "#261f36", "Read the full story",
      "Inside this edition",
      "Add a short founder note, a customer lesson or a practical tip. Keep each edition useful even when readers do "
      "not click.",
      StarterLayout::editorial},
     "photo-1497366216548-37526070297c"},
    {{"Marketing · Live event invitation", "Save the date for an experience worth showing up for.", "YOU'RE INVITED",
      "One evening. New ideas. Great company.",
      "Hi {{first_name}}, invite your audience with the date, place and reason to attend visible at a glance.", "",
      "Colorful lights across a live event stage", "#b99aff", "#100c1d", "#21183a", "#ffffff", "Reserve a place",
      "THURSDAY · 7:00 PM · YOUR VENUE",
      "Replace this line with the venue, arrival information and the most compelling part of the programme.",
      StarterLayout::card},
     "photo-1492684223066-81342ee5ff30"},
    {{"Marketing · Webinar registration", "Teach one useful idea and give readers a reason to register.",
      "LIVE WEBINAR", "Turn a complex topic into a practical next step.",
      "Hi {{first_name}}, use this invitation for a workshop, product demo, masterclass or customer onboarding "
      "session.",
      "", "Rows of books in a bright library", "#6f4bd8", "#eef2ff", "#ffffff", "#251d46", "Register free",
      "What you will learn",
      "Add three concrete outcomes, the session length and who will benefit most from attending.",
      StarterLayout::split},
     "photo-1481627834876-b7833e8f5570"},
    {{"Marketing · Travel escape", "A visual travel offer with space to dream.", "YOUR NEXT ESCAPE",
      "Trade the everyday for a little more blue.",
      "Hi {{first_name}}, showcase a destination, seasonal package or members-only travel offer with calm, image-led "
      "storytelling.",
      "", "Turquoise water meeting a quiet tropical beach", "#007f86", "#eaf8f6", "#ffffff", "#17383b",
      "View the escape", "Flexible dates · Thoughtful stays",
      "Replace this copy with the destination highlights, package inclusions and booking period.", StarterLayout::hero},
     "photo-1507525428034-b723cf961d3e"},
    {{"Marketing · Restaurant feature", "Put the menu, mood and reservation action in one place.",
      "THIS WEEK AT THE TABLE", "A new reason to gather around good food.",
      "Hello {{first_name}}, share a seasonal menu, chef collaboration or special dining experience with a warm "
      "editorial layout.",
      "", "A colorful shared meal arranged across a table", "#c4512d", "#f8efe5", "#fffaf4", "#3b2118", "Book a table",
      "Seasonal ingredients, made to share",
      "Add your signature dishes, service dates and any dietary or reservation information guests should know.",
      StarterLayout::editorial},
     "photo-1504674900247-0877df9cc836"},
    {{"Marketing · Fitness challenge", "Invite your community into a motivating, time-bound challenge.",
      "30-DAY CHALLENGE", "Start where you are. Build from there.",
      "Hi {{first_name}}, introduce a fitness programme, studio membership or community challenge with a direct, "
      "energetic message.",
      "", "Modern strength-training equipment in a gym", "#c7f36b", "#121711", "#1d261b", "#f6ffe9",
      "Join the challenge", "A plan you can actually follow",
      "Describe the weekly rhythm, coaching support and progress milestone participants can expect.",
      StarterLayout::offer},
     "photo-1534438327276-14e5300c3a48"},
    {{"Marketing · Property showcase", "Present one property with clarity, atmosphere and a viewing action.",
      "JUST LISTED", "A home designed for unhurried living.",
      "Hi {{first_name}}, focus this property email on the feeling of the space, then support it with the key facts "
      "buyers need.",
      "", "Contemporary home with a bright landscaped exterior", "#8f7659", "#f4f0e9", "#ffffff", "#2c2924",
      "Arrange a viewing", "3 bedrooms · 2 baths · Your neighbourhood",
      "Replace this line with the price, location, standout features and the viewing schedule.", StarterLayout::split},
     "photo-1600596542815-ffad4c1539a9"},
    {{"Marketing · Beauty collection", "Introduce a considered beauty or wellness collection.", "A NEW RITUAL",
      "A little care, made beautifully simple.",
      "Hi {{first_name}}, launch a skincare, beauty or wellness collection with soft visuals and benefit-led copy.", "",
      "Minimal skincare bottles arranged in soft natural light", "#9d5674", "#f9eef3", "#fffafd", "#3d2430",
      "Discover the collection", "Simple ingredients. Thoughtful results.",
      "Use this section for the hero benefit, ingredient story and the routine you want customers to try.",
      StarterLayout::card},
     "photo-1556228578-8c89e6adf883"},
}};

// The text is stored exactly as written here, so its \n escapes become the line breaks of the
// message and the square-bracket parts stay for the user to fill in.
struct StarterText {
    std::string_view name;
    std::string_view text;
};

// As with kDesigns, the array size must match the number of entries, since a missing one would be
// seeded as a row with an empty name and text.
const std::array<StarterText, 10> kTexts{{
    {"Basic · Welcome message",
     "Hello {{first_name}},\n\nWelcome to [Company name]. We are glad you are here.\n\nHere is the best place to "
     "begin:\n[Add your getting-started link or first step]\n\nIf you have any questions, simply reply to this "
     "email.\n\nBest,\n[Your name]"},
    {"Basic · Product announcement",
     "Hello {{first_name}},\n\nWe have something new to share: [Product or feature name].\n\nIt helps you [describe "
     "the main customer outcome in one sentence].\n\nLearn more: [Link]\n\nThank you,\n[Your name]"},
    {"Basic · Personal follow-up",
     "Hi {{first_name}},\n\nI wanted to follow up about [topic or previous conversation].\n\nWould [suggested next "
     "step] work for you? If not, reply with a time or option that is more convenient.\n\nRegards,\n[Your name]"},
    {"Basic · Appointment reminder",
     "Hello {{first_name}},\n\nThis is a reminder about your upcoming appointment.\n\nDate: [Date]\nTime: "
     "[Time]\nLocation or meeting link: [Details]\n\nPlease reply if you need to reschedule.\n\nThank you,\n[Company "
     "name]"},
    {"Basic · Event reminder",
     "Hi {{first_name}},\n\nA quick reminder that [Event name] is coming up.\n\nDate: [Date]\nTime: [Time]\nVenue or "
     "access link: [Details]\n\nWe look forward to seeing you there.\n\n[Your name]"},
    {"Basic · Thank-you note",
     "Hello {{first_name}},\n\nThank you for [your purchase / joining us / attending the event]. We appreciate your "
     "time and support.\n\nIf there is anything we can help with, reply to this email and let us "
     "know.\n\nWarmly,\n[Your name]"},
    {"Basic · Feedback request",
     "Hi {{first_name}},\n\nCould you spare a moment to tell us about your experience with [product or "
     "service]?\n\nShare your feedback: [Survey link]\n\nYour feedback helps us make the experience better.\n\nThank "
     "you,\n[Company name]"},
    {"Basic · Re-engagement check-in",
     "Hello {{first_name}},\n\nIt has been a while, so we wanted to check in.\n\nHere is what is new: [Short "
     "update]\n\nIf you would still like to hear from us, take a look here: [Link]\n\nBest,\n[Company name]"},
    {"Basic · Service notice",
     "Hello {{first_name}},\n\nWe are writing to let you know about [maintenance / policy update / service "
     "change].\n\nWhen: [Date and time]\nWhat to expect: [Short explanation]\nWhat you need to do: [Action, or write "
     "'No action is required']\n\nWe apologise for any inconvenience.\n\n[Company name]"},
    {"Basic · Last-chance reminder",
     "Hi {{first_name}},\n\nA final reminder that [offer / registration / opportunity] ends on "
     "[Deadline].\n\nDetails: [Short description]\nTake action: [Link]\n\nIf you have already completed this, no "
     "further action is needed.\n\nRegards,\n[Your name]"},
}};

// Folds only the letters A to Z, so the result does not depend on the locale and bytes outside
// ASCII must match exactly. "#F6FFE9" equals "#f6ffe9", while "#fff" and "#ffffff" differ by
// length alone.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // Must come before the loop, which runs to the size of a and indexes b with the same i.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Shifts a capital by the distance between the two alphabets: 'F' is 70, and 70 - 65 + 97
        // gives 102, which is 'f'. Digits and '#' fall outside the range and come back unchanged.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Picks the secondary text colour from the ink, taking light ink as the sign of a dark surface. It
// compares against a fixed list and computes no brightness: ink "#f6ffe9" gives "#d8d1e8", and
// "#2b173c" gives "#665f70". A new design with another light ink needs that ink added here, or its
// paragraphs turn out dark on dark.
std::string muted_colour(const StarterDesign& d) {
    const bool light_ink = equals_ignoring_ascii_case(d.ink, "#ffffff") || equals_ignoring_ascii_case(d.ink, "#f6ffe9");
    return light_ink ? "#d8d1e8" : "#665f70";
}

// Chooses the label colour that stays readable on the accent: accent "#b99aff" gets the dark
// "#171229", and "#8b5dff" gets white. The match is exact, including case, so accents are to be
// written in lower case, and a new light accent has to be added to this list.
std::string button_text_colour(const StarterDesign& d) {
    const bool light_accent = d.accent == "#c7f36b" || d.accent == "#fff7d1" || d.accent == "#b99aff";
    return light_accent ? "#171229" : "#ffffff";
}

// Builds the rows of one design; every value goes in verbatim, the built-in texts need no escaping.
class Renderer {
  public:
    // Copies the colours into std::string so that the builders can join them to literals with +; a
    // string_view would need a conversion at each use. The two derived colours are computed once
    // here from the design, not from the members, so they do not depend on the order in which
    // members are initialised.
    explicit Renderer(const StarterDesign& d)
        : d_(d), accent_(d.accent), ink_(d.ink), surface_(d.surface), muted_(muted_colour(d)),
          button_text_(button_text_colour(d)) {}

    // Assembles the page from the outside in: head, hidden preview text, a full-width background
    // table, the 600 pixel shell table, the layout's rows, and the footer. Tables and inline
    // styles carry the layout because many mail clients support little else. Each opened table is
    // closed in the last append, so a layout may add only complete rows.
    std::string document() const {
        const std::string background(d_.background);
        std::string out;
        out += "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
        out += "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n";
        out += "<meta name=\"x-apple-disable-message-reformatting\">\n";
        out += "<title>" + std::string(d_.name) + "</title>\n";
        // Inline styles win over a style sheet, so these rules need !important to take effect on
        // narrow screens. They work through class names set in the layout methods: mobile-stack
        // puts the two cells of split under each other, mobile-image releases its fixed 430 pixel
        // height, and headline brings sizes such as 46px down to 34px. Renaming a class in one
        // place breaks the narrow view without any error.
        out += "<style>\n@media only screen and (max-width:620px){"
               ".email-shell{width:100%!important}"
               ".mobile-pad{padding-left:24px!important;padding-right:24px!important}"
               ".mobile-stack{display:block!important;width:100%!important}"
               ".mobile-image{width:100%!important;height:auto!important}"
               ".headline{font-size:34px!important;line-height:1.05!important}}\n</style>\n</head>\n";
        out += "<body style=\"margin:0;padding:0;background:" + background +
               ";font-family:Arial,Helvetica,sans-serif;color:" + ink_ + ";\">\n";
        // Mail clients commonly show the first text of the body next to the subject in the inbox
        // list. The summary therefore comes before everything else in the body and is hidden in
        // the opened message.
        out += "<div style=\"display:none;max-height:0;overflow:hidden;opacity:0;color:transparent;\">" +
               std::string(d_.summary) + "</div>\n";
        out += "<table role=\"presentation\" width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\" "
               "style=\"background:" +
               background + ";\">\n<tr><td align=\"center\" style=\"padding:28px 12px;\">\n";
        out += "<table role=\"presentation\" class=\"email-shell\" width=\"600\" cellspacing=\"0\" cellpadding=\"0\" "
               "border=\"0\" style=\"width:600px;max-width:600px;background:" +
               surface_ + ";\">\n";
        out += rows();
        // The split layout makes the shell table two columns wide, so its footer cell has to span
        // both; without the colspan the footer would sit under the left half only. The other
        // layouts have a single column and get no attribute.
        const std::string span = d_.layout == StarterLayout::split ? " colspan=\"2\"" : "";
        out += "<tr><td" + span +
               " class=\"mobile-pad\" style=\"padding:24px 42px;border-top:1px solid "
               "rgba(127,127,127,.22);font-size:12px;line-height:1.6;color:" +
               muted_ +
               ";\">You are receiving this message because you subscribed to updates from [Company name].<br>"
               "[Company address]</td></tr>\n";
        out += "</table>\n</td></tr>\n</table>\n</body>\n</html>\n";
        return out;
    }

  private:
    // Returns the table rows that go between the shell's opening tag and the footer. The switch
    // has no default, which lets compilers warn when a new StarterLayout value is not handled; a
    // value outside the listed cases gives an empty string, and the page then holds only the
    // footer.
    std::string rows() const {
        switch (d_.layout) {
        case StarterLayout::hero:
            return hero();
        case StarterLayout::split:
            return split();
        case StarterLayout::editorial:
            return editorial();
        case StarterLayout::offer:
            return offer();
        case StarterLayout::card:
            return card();
        }
        return {};
    }

    // The label sits on the accent colour, so its own colour comes from button_text_ and not from
    // ink_, which is chosen to be read on the surface.
    std::string button() const {
        return "<a href=\"" + std::string(kButtonLink) +
               "\" style=\"display:inline-block;padding:14px 22px;background:" + accent_ + ";color:" + button_text_ +
               ";font-size:14px;font-weight:700;text-decoration:none;border-radius:4px;\">" +
               std::string(d_.button_label) + "</a>";
    }

    // Full-width image for the single-column layouts. The width attribute serves clients that
    // ignore the style, while width:100% with a 600 pixel maximum lets the image shrink with the
    // shell. split writes its own img tag because it needs half of this width.
    std::string hero_image() const {
        return "<img src=\"" + std::string(d_.image_url) + "\" width=\"600\" alt=\"" + std::string(d_.image_alt) +
               "\" class=\"mobile-image\" style=\"display:block;width:100%;max-width:600px;height:auto;border:0;\">";
    }

    // The three arguments are complete CSS values with their units, in the order bottom margin,
    // font size, letter spacing, and are easy to swap since they share a type. The text is drawn
    // in the accent colour, so it must not be placed on an accent background.
    std::string eyebrow(std::string_view margin, std::string_view size, std::string_view spacing) const {
        return "<div style=\"display:block;margin-bottom:" + std::string(margin) + ";font-size:" + std::string(size) +
               ";font-weight:700;letter-spacing:" + std::string(spacing) + ";color:" + accent_ + ";\">" +
               std::string(d_.eyebrow) + "</div>\n";
    }

    // The style must end with a semicolon because the colour is appended straight after it:
    // "line-height:1.05;" becomes "line-height:1.05;color:..." and without the semicolon both
    // declarations would be lost. paragraph follows the same rule.
    std::string headline(std::string_view style) const {
        return "<h1 class=\"headline\" style=\"" + std::string(style) + "color:" + ink_ + ";\">" +
               std::string(d_.headline) + "</h1>\n";
    }

    // Text is passed in because layouts use this for the intro and, in editorial and offer, for
    // the section body as well. The colour is the muted one, which leaves the full ink to
    // headlines and titles.
    std::string paragraph(std::string_view style, std::string_view text) const {
        return "<p style=\"" + std::string(style) + "color:" + muted_ + ";\">" + std::string(text) + "</p>\n";
    }

    // Brand line, image, then one padded cell with the message and the section under an accent
    // rule. No cell sets a background, so the surface colour of the shell shows through.
    std::string hero() const {
        return "<tr><td style=\"padding:18px 42px;font-size:13px;font-weight:700;letter-spacing:2px;color:" + accent_ +
               ";\">YOUR BRAND</td></tr>\n<tr><td>" + hero_image() + "</td></tr>\n" +
               "<tr><td class=\"mobile-pad\" style=\"padding:42px;\">\n" + eyebrow("16px", "12px", "2px") +
               headline("margin:0 0 20px;font-size:44px;line-height:1.04;letter-spacing:-1.5px;") +
               paragraph("margin:0 0 28px;font-size:17px;line-height:1.7;", d_.intro) + button() +
               "\n<div style=\"margin-top:36px;padding-top:24px;border-top:1px solid " + accent_ +
               ";\"><strong style=\"display:block;margin-bottom:8px;font-size:18px;color:" + ink_ + ";\">" +
               std::string(d_.section_title) +
               "</strong><span style=\"font-size:14px;line-height:1.65;color:" + muted_ + ";\">" +
               std::string(d_.section_body) + "</span></div>\n</td></tr>\n";
    }

    // Two cells of 50%, 300 pixels each in the 600 pixel shell, followed by a section row that
    // spans both. The image has a fixed height of 430 pixels and object-fit:cover, which crops it
    // instead of distorting it; the accent behind it fills the cell where the text beside it is
    // taller.
    std::string split() const {
        return "<tr>\n<td class=\"mobile-stack\" width=\"50%\" valign=\"top\" style=\"width:50%;background:" + accent_ +
               ";\"><img src=\"" + std::string(d_.image_url) + "\" width=\"300\" alt=\"" + std::string(d_.image_alt) +
               "\" class=\"mobile-image\" style=\"display:block;width:300px;max-width:100%;height:430px;"
               "object-fit:cover;border:0;\"></td>\n"
               "<td class=\"mobile-stack mobile-pad\" width=\"50%\" valign=\"middle\" style=\"width:50%;padding:36px;"
               "background:" +
               surface_ + ";\">\n" + eyebrow("14px", "11px", "1.8px") +
               headline("margin:0 0 18px;font-size:34px;line-height:1.08;letter-spacing:-1px;") +
               paragraph("margin:0 0 24px;font-size:15px;line-height:1.65;", d_.intro) + button() +
               "\n</td>\n</tr>\n<tr><td colspan=\"2\" class=\"mobile-pad\" style=\"padding:34px 42px;background:" +
               surface_ + ";\"><strong style=\"display:block;margin-bottom:8px;font-size:19px;color:" + ink_ + ";\">" +
               std::string(d_.section_title) +
               "</strong><span style=\"font-size:14px;line-height:1.65;"
               "color:" +
               muted_ + ";\">" + std::string(d_.section_body) + "</span></td></tr>\n";
    }

    // Puts the headline and intro above the image, unlike the other layouts, and leaves the button
    // for the section below it. The font name is in single quotes because the whole list ends up
    // inside a style attribute delimited by double quotes.
    std::string editorial() const {
        const std::string serif = "Georgia,'Times New Roman',serif";
        return "<tr><td class=\"mobile-pad\" style=\"padding:28px 42px 18px;background:" + surface_ +
               ";font-family:" + serif + ";font-size:26px;color:" + ink_ + ";\">The Journal</td></tr>\n" +
               "<tr><td class=\"mobile-pad\" style=\"padding:30px 42px 36px;background:" + surface_ + ";\">\n" +
               eyebrow("16px", "11px", "2px") +
               headline("margin:0 0 20px;font-family:" + serif + ";font-size:43px;font-weight:400;line-height:1.08;") +
               paragraph("margin:0;font-size:16px;line-height:1.75;", d_.intro) + "</td></tr>\n<tr><td>" +
               hero_image() + "</td></tr>\n" +
               "<tr><td class=\"mobile-pad\" style=\"padding:34px 42px 42px;background:" + surface_ +
               ";border-left:7px solid " + accent_ +
               ";\"><strong style=\"display:block;margin-bottom:10px;"
               "font-family:" +
               serif + ";font-size:22px;color:" + ink_ + ";\">" + std::string(d_.section_title) + "</strong>\n" +
               paragraph("margin:0 0 24px;font-size:14px;line-height:1.7;", d_.section_body) + button() +
               "</td></tr>\n";
    }

    // Writes the eyebrow text itself instead of calling eyebrow(): here it lies on an
    // accent-coloured strip, where the helper's accent text would be invisible, so it takes the
    // button's text colour. The section title goes into the dashed box, which suits a short line
    // such as "USE CODE: WEEKEND20" better than a sentence.
    std::string offer() const {
        return "<tr><td class=\"mobile-pad\" align=\"center\" style=\"padding:18px 42px;background:" + accent_ +
               ";font-size:12px;font-weight:700;letter-spacing:2px;color:" + button_text_ + ";\">" +
               std::string(d_.eyebrow) + "</td></tr>\n<tr><td>" + hero_image() + "</td></tr>\n" +
               "<tr><td class=\"mobile-pad\" align=\"center\" style=\"padding:38px 42px;background:" + surface_ +
               ";text-align:center;\">\n" +
               headline("margin:0 0 18px;font-size:46px;line-height:1;letter-spacing:-1.5px;") +
               paragraph("margin:0 auto 24px;max-width:450px;font-size:16px;line-height:1.7;", d_.intro) +
               "<div style=\"margin:0 auto 26px;padding:16px;border:2px dashed " + accent_ +
               ";font-size:17px;font-weight:700;letter-spacing:1px;color:" + ink_ + ";\">" +
               std::string(d_.section_title) + "</div>\n" +
               paragraph("margin:0 0 26px;font-size:13px;line-height:1.6;", d_.section_body) + button() +
               "\n</td></tr>\n";
    }

    // The section stands in a nested table with an accent border, so the frame is kept apart from
    // the padding of the outer cell. The button follows outside that frame.
    std::string card() const {
        return "<tr><td style=\"background:" + surface_ + ";\">" + hero_image() + "</td></tr>\n" +
               "<tr><td class=\"mobile-pad\" style=\"padding:38px 42px 18px;background:" + surface_ + ";\">\n" +
               eyebrow("14px", "11px", "2px") + headline("margin:0 0 20px;font-size:42px;line-height:1.05;") +
               paragraph("margin:0;font-size:16px;line-height:1.7;", d_.intro) + "</td></tr>\n" +
               "<tr><td class=\"mobile-pad\" style=\"padding:18px 42px 42px;background:" + surface_ + ";\">\n" +
               "<table role=\"presentation\" width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\" "
               "style=\"border:1px solid " +
               accent_ + ";\"><tr><td style=\"padding:20px;color:" + ink_ +
               ";\"><strong style=\"display:block;margin-bottom:7px;font-size:16px;letter-spacing:.5px;\">" +
               std::string(d_.section_title) + "</strong><span style=\"font-size:13px;line-height:1.6;color:" + muted_ +
               ";\">" + std::string(d_.section_body) + "</span></td></tr></table>\n" +
               "<div style=\"margin-top:26px;\">" + button() + "</div>\n</td></tr>\n";
    }

    // Held by reference, so the design must outlive the Renderer. render_starter_template meets
    // this by using a temporary that ends within its return statement.
    const StarterDesign& d_;
    std::string accent_, ink_, surface_, muted_, button_text_;
};

// One row for html_templates, with the fields in the order in which they are bound. A row fills
// either html or text, according to format, and leaves the other as an empty string, not NULL.
struct SeedRow {
    std::string name, format, html, text;
};

// Gives the HTML designs first and the plain texts after them, each in table order: 10 and 10, so
// 20 rows. It touches no database, and the rows own their strings.
std::vector<SeedRow> starter_rows() {
    std::vector<SeedRow> rows;
    for (const auto& entry : kDesigns) {
        // A copy, because the table is const and the image URL has still to be filled in.
        StarterDesign design = entry.design;
        // Kept in a named local that lives to the end of the iteration, so the address stays valid
        // during rendering even if image_url only refers to the text.
        const std::string url = photo(entry.photo_id);
        design.image_url = url;
        rows.push_back({std::string(design.name), "html", render_starter_template(design), ""});
    }
    for (const auto& text : kTexts)
        rows.push_back({std::string(text.name), "plain", "", std::string(text.text)});
    return rows;
}

} // namespace

// Expects a complete design. The photo lookup happens in starter_rows and not here, so a design
// whose image_url is still empty renders with an image tag that has no source.
std::string render_starter_template(const StarterDesign& design) {
    return Renderer(design).document();
}

// Can be called at each start: once the marker is stored, later calls return before writing any
// template. Starter templates that a user deleted therefore do not come back, and changes to the
// built-in texts do not reach databases seeded earlier unless kStarterSeedKey changes too.
void seed_starter_templates(Connection& db) {
    run_step("Unable to initialize template seed tracking: ", [&] {
        // Runs ahead of the check, as the query below would fail on a missing table. IF NOT EXISTS
        // makes it a no-op later, and the primary key allows one row per seed key.
        db.exec("CREATE TABLE IF NOT EXISTS content_seed_migrations (\n"
                "    seed_key TEXT PRIMARY KEY,\n"
                "    applied_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
                ")");
    });
    bool applied = false;
    run_step("Unable to inspect starter email templates: ", [&] {
        // SELECT EXISTS gives one row holding 0 or 1 whether or not the key is present, so the
        // answer is in the column and not in the success of step(). The statement is local to the
        // lambda and is gone before the transaction starts.
        auto query = db.prepare("SELECT EXISTS(SELECT 1 FROM content_seed_migrations WHERE seed_key = ?1)");
        query.bind(1, kStarterSeedKey);
        applied = query.step() && query.column<bool>(0);
    });
    if (applied) return;

    // An optional because the transaction is opened inside one step's lambda but has to stay alive
    // through the following steps until the commit.
    std::optional<Transaction> tx;
    run_step("Unable to begin starter template setup: ", [&] { tx.emplace(db); });
    run_step("Unable to add starter email templates: ", [&] {
        // OR IGNORE skips a row that breaks a uniqueness, NOT NULL or CHECK constraint and goes on
        // with the next one, so a conflict does not stop the seeding, but it also raises no error
        // for a row left out.
        auto insert = db.prepare("INSERT OR IGNORE INTO html_templates (name, template_format, html_content, "
                                 "text_content) VALUES (?1, ?2, ?3, ?4)");
        for (const auto& row : starter_rows()) {
            insert.bind_all(row.name, row.format, row.html, row.text).run();
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // the second row would fail without this.
            insert.reset();
        }
    });
    run_step("Unable to complete starter template setup: ", [&] {
        // Written after the templates and before the same commit, so the marker is not committed
        // ahead of the rows it stands for. This is a plain INSERT: a key that is already there is
        // reported as an error instead of being passed over.
        db.prepare("INSERT INTO content_seed_migrations (seed_key) VALUES (?1)").bind(1, kStarterSeedKey).run();
    });
    run_step("Unable to save starter email templates: ", [&] { tx->commit(); });
}

} // namespace quill::storage
