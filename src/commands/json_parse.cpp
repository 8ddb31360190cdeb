#include "commands/json_parse.h"

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/json_scanner.h"

namespace quill::commands {

namespace {

using Json = nlohmann::json;

// Builds the document of the scanner's events. Each string takes one allocation of about its full length, so that
// a command carrying a large file is read quickly and without a second full copy.
class DocumentEvents {
  public:
    explicit DocumentEvents(const JsonParseOptions& options) : options_(options) {}

    static constexpr bool reads_value() { return true; }

    void key(std::string& name) {
        auto& members = open_.back()->get_ref<Json::object_t&>();
        const auto [member, added] = members.try_emplace(std::move(name));
        if (!added && options_.refuse_duplicate_keys) JsonScanner::fail("duplicate key \"" + member->first + "\"");
        // A repeated key keeps its last value: the later member replaces the earlier one.
        slot_ = &member->second;
    }

    void scalar(JsonScalar& token) { target() = json_value(token); }

    void open(bool object) {
        if (open_.size() >= static_cast<std::size_t>(std::max(options_.max_depth, 0)))
            JsonScanner::fail("nesting deeper than " + std::to_string(options_.max_depth) + " levels");
        Json& container = target();
        container = object ? Json::object() : Json::array();
        open_.push_back(&container);
    }

    void close() { open_.pop_back(); }

    Json take() { return std::move(root_); }

  private:
    Json& target() {
        if (open_.empty()) return root_;
        Json& container = *open_.back();
        if (container.is_array()) return container.emplace_back();
        return *slot_;
    }

    const JsonParseOptions& options_;
    Json root_;
    // The open containers, outermost first; each stays where it is while it is open.
    std::vector<Json*> open_;
    Json* slot_ = nullptr;
};

} // namespace

nlohmann::json parse_json(std::string_view text, const JsonParseOptions& options) {
    JsonScanner in(text, {.allow_bom = options.allow_bom, .reserve_strings = true});
    DocumentEvents events(options);
    scan_json(in, events);
    return events.take();
}

} // namespace quill::commands
