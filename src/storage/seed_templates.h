// The starter templates written into a new installation: ten designed HTML e-mails and ten plain-text ones.
#pragma once

#include <string>
#include <string_view>

namespace quill::storage {

enum class StarterLayout { hero, split, editorial, offer, card };

// The texts and colours of one designed template; rendered into a whole e-mail document at seed time.
struct StarterDesign {
    std::string_view name;
    std::string_view summary;
    std::string_view eyebrow;
    std::string_view headline;
    std::string_view intro;
    std::string_view image_url;
    std::string_view image_alt;
    std::string_view accent;
    std::string_view background;
    std::string_view surface;
    std::string_view ink;
    std::string_view button_label;
    std::string_view section_title;
    std::string_view section_body;
    StarterLayout layout;
};

inline constexpr std::string_view kStarterSeedKey = "starter-email-templates-v1";

std::string render_starter_template(const StarterDesign& design);

} // namespace quill::storage
