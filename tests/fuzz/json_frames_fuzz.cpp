// Fuzz target for the frame reader under the contact-sync files: a small record that takes every kind of field
// the frames offer (texts, flags, integers, any value, lists of texts and of objects, the array form). Any text
// must give the record or a DataFault.
#include "contactsync/json_frames.h"
#include "fuzz_support.h"

namespace {

using namespace quill::contactsync::detail;

struct Part {
    std::string name;
    bool on = false;
};

struct Item {
    std::string name;
    bool flag = false;
    std::optional<std::int64_t> count;
    std::int64_t size = 0;
    nlohmann::json extra;
    std::vector<std::string> tags;
    std::vector<Part> parts;
    Part pair;
};

const FieldRule<Part> part_rules[] = {
    text_field<&Part::name>("name"),
    flag_field<&Part::on>("on"),
};

std::unique_ptr<Frame> open_tags(Item& item, bool object) {
    if (object) return nullptr;
    return std::make_unique<TextListFrame>(item.tags, "tags");
}

std::unique_ptr<Frame> open_parts(Item& item, bool object) {
    if (object) return nullptr;
    return std::make_unique<ListFrame<Part>>(item.parts, part_rules, "part");
}

// The pair is written either as an object or in its array form.
std::unique_ptr<Frame> open_pair(Item& item, bool object) {
    if (object) return std::make_unique<ObjectFrame<Part>>(item.pair, part_rules, "pair");
    return std::make_unique<ArrayFrame<Part>>(item.pair, part_rules, "pair");
}

const FieldRule<Item> item_rules[] = {
    text_field<&Item::name>("name"),
    flag_field<&Item::flag>("flag"),
    {"count", false, &read_optional_int64<&Item::count>, nullptr, "an integer or null"},
    {"size", false, &read_int64<&Item::size>, nullptr, "an integer"},
    {"extra", false, &read_any_scalar<&Item::extra>, &open_any<&Item::extra>, "any value"},
    {"tags", false, nullptr, &open_tags, "an array of strings"},
    {"parts", false, nullptr, &open_parts, "an array of objects"},
    {"pair", false, nullptr, &open_pair, "an object or an array"},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Item item;
    RootFrame<Item> root(item, item_rules);
    try {
        parse_document(quill::fuzz::as_text(data, size), root);
    } catch (const DataFault&) {
        return 0;
    }
    // The value kept for "extra" is a document of its own, which serialises.
    (void)item.extra.dump();
    return 0;
}
