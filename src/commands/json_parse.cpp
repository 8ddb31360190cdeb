#include "commands/json_parse.h"

#include <vector>

#include <nlohmann/json.hpp>

namespace quill::commands {

namespace {

using Json = nlohmann::json;

// Builds the document from SAX events so that depth and repeated keys can be checked as they are met.
class DomBuilder : public nlohmann::json_sax<Json> {
  public:
    explicit DomBuilder(const JsonParseOptions& options) : options_(options) {}

    Json result;
    std::string error;

    bool null() override { return put(Json(nullptr)); }
    bool boolean(bool v) override { return put(Json(v)); }
    bool number_integer(number_integer_t v) override { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
    bool string(string_t& v) override { return put(Json(std::move(v))); }
    bool binary(binary_t&) override { return fail("binary values are not JSON"); }

    bool start_object(std::size_t) override { return open(Json::object()); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }

    bool key(string_t& k) override {
        Json& object = *stack_.back();
        if (options_.refuse_duplicate_keys && object.contains(k)) return fail("duplicate key \"" + k + "\"");
        // A repeated key keeps its last value: the later member replaces the earlier one.
        pending_key_ = &object[k];
        *pending_key_ = nullptr;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        if (error.empty()) error = ex.what();
        return false;
    }

  private:
    bool fail(std::string message) {
        error = std::move(message);
        return false;
    }

    Json* slot() {
        if (stack_.empty()) return &result;
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(nullptr);
            return &parent.back();
        }
        Json* target = pending_key_;
        pending_key_ = nullptr;
        return target;
    }

    bool put(Json v) {
        *slot() = std::move(v);
        return true;
    }

    bool open(Json container) {
        if (static_cast<int>(stack_.size()) >= options_.max_depth)
            return fail("nesting deeper than " + std::to_string(options_.max_depth) + " levels");
        Json* target = slot();
        *target = std::move(container);
        stack_.push_back(target);
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    const JsonParseOptions& options_;
    std::vector<Json*> stack_;
    Json* pending_key_ = nullptr;
};

} // namespace

nlohmann::json parse_json(std::string_view text, const JsonParseOptions& options) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        if (!options.allow_bom) throw JsonParseError("a byte-order mark precedes the JSON text");
        text.remove_prefix(3);
    }
    DomBuilder builder(options);
    const bool ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true,
                                    /*ignore_comments=*/false);
    if (!ok) throw JsonParseError(builder.error.empty() ? "the JSON text is malformed" : builder.error);
    return std::move(builder.result);
}

} // namespace quill::commands
