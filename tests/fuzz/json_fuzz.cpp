// Fuzz target for the JSON reader of command bodies and answers, checked against nlohmann's parser: whatever one
// accepts the other accepts with the same value, except for what ours refuses on purpose (a byte-order mark,
// nesting beyond the limit, a repeated key when asked). nlohmann takes a NUL byte for the end of the text, so a
// text with one is only checked to be refused: it is no JSON, whatever follows.
#include <nlohmann/json.hpp>

#include "commands/json_parse.h"
#include "fuzz_support.h"

namespace {

using quill::commands::JsonParseError;
using quill::commands::parse_json;
using quill::fuzz::require;

bool deeper_than(const nlohmann::json& value, int levels) {
    if (!value.is_structured()) return false;
    if (levels <= 1) return true;
    for (const auto& item : value)
        if (deeper_than(item, levels - 1)) return true;
    return false;
}

// Whether some object of a well-formed text names a key twice, as nlohmann's events show it.
bool has_repeated_key(std::string_view text) {
    bool repeated = false;
    struct Sax : nlohmann::json_sax<nlohmann::json> {
        std::vector<std::vector<std::string>> keys;
        bool* repeated;
        bool null() override { return true; }
        bool boolean(bool) override { return true; }
        bool number_integer(number_integer_t) override { return true; }
        bool number_unsigned(number_unsigned_t) override { return true; }
        bool number_float(number_float_t, const string_t&) override { return true; }
        bool string(string_t&) override { return true; }
        bool binary(binary_t&) override { return true; }
        bool start_object(std::size_t) override {
            keys.emplace_back();
            return true;
        }
        bool key(string_t& k) override {
            for (const auto& seen : keys.back())
                if (seen == k) *repeated = true;
            keys.back().push_back(k);
            return true;
        }
        bool end_object() override {
            keys.pop_back();
            return true;
        }
        bool start_array(std::size_t) override { return true; }
        bool end_array() override { return true; }
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
    } sax;
    sax.repeated = &repeated;
    nlohmann::json::sax_parse(text, &sax);
    return repeated;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = quill::fuzz::as_text(data, size);
    const nlohmann::json reference = nlohmann::json::parse(text, nullptr, false);
    const bool bom = text.substr(0, 3) == "\xEF\xBB\xBF";
    const bool nul = text.find('\0') != std::string_view::npos;

    nlohmann::json ours;
    bool accepted = true;
    try {
        ours = parse_json(text);
    } catch (const JsonParseError&) {
        accepted = false;
    }
    if (nul) {
        require(!accepted, "our reader accepts a NUL byte");
    } else if (accepted) {
        require(!reference.is_discarded(), "our reader accepts a text that nlohmann refuses");
        require(ours == reference, "our reader reads another value than nlohmann");
        // What the writer makes of a value reads back as the same value.
        require(parse_json(ours.dump()) == ours, "a dumped value reads back differently");
    } else if (!reference.is_discarded()) {
        require(bom || deeper_than(reference, quill::commands::kMaxJsonDepth),
                "our reader refuses a text that nlohmann accepts");
    }

    bool strict_accepted = true;
    try {
        (void)parse_json(text, {.refuse_duplicate_keys = true, .allow_bom = true});
    } catch (const JsonParseError&) {
        strict_accepted = false;
    }
    if (accepted && !bom) require(strict_accepted || has_repeated_key(text), "a repeated key refused where none is");
    if (strict_accepted && !bom) require(accepted, "the strict reader accepts what the lenient one refuses");
    return 0;
}
