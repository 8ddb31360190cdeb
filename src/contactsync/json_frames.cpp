#include "contactsync/json_frames.h"

namespace quill::contactsync::detail {

namespace {

using Json = nlohmann::json;

// Hands nlohmann's events to the frame on top of the stack; a container's frame is pushed when it opens and
// popped when it closes.
class SaxReader : public nlohmann::json_sax<Json> {
  public:
    explicit SaxReader(Frame& root) { stack_.push_back(&root); }

    bool null() override { return put(Scalar{}); }
    bool boolean(bool v) override {
        Scalar s;
        s.kind = Scalar::Kind::boolean;
        s.flag = v;
        return put(s);
    }
    bool number_integer(number_integer_t v) override {
        Scalar s;
        s.kind = Scalar::Kind::integer;
        s.integer = v;
        return put(s);
    }
    bool number_unsigned(number_unsigned_t v) override {
        Scalar s;
        s.kind = Scalar::Kind::unsigned_integer;
        s.unsigned_integer = v;
        return put(s);
    }
    bool number_float(number_float_t v, const string_t&) override {
        Scalar s;
        s.kind = Scalar::Kind::real;
        s.real = v;
        return put(s);
    }
    bool string(string_t& v) override {
        Scalar s;
        s.kind = Scalar::Kind::text;
        s.text = &v;
        return put(s);
    }
    bool binary(binary_t&) override { fault("binary values are not JSON"); }

    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        stack_.back()->key(k);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        fault(ex.what());
    }

    // The places of the open frames, outermost first, for a fault's description.
    std::string where() const {
        std::string out;
        for (const Frame* frame : stack_) {
            std::string part = frame->where();
            if (part.empty()) continue;
            out += part;
            out += ": ";
        }
        return out;
    }

  private:
    bool put(Scalar s) {
        stack_.back()->scalar(s);
        return true;
    }
    bool open(bool object) {
        owned_.push_back(stack_.back()->open(object));
        stack_.push_back(owned_.back().get());
        return true;
    }
    bool close() {
        stack_.back()->close();
        stack_.pop_back();
        owned_.pop_back();
        return true;
    }

    std::vector<Frame*> stack_;
    std::vector<std::unique_ptr<Frame>> owned_;
};

} // namespace

void parse_document(std::string_view text, Frame& root) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") fault("a byte-order mark precedes the JSON text");
    SaxReader reader(root);
    try {
        Json::sax_parse(text.begin(), text.end(), &reader, Json::input_format_t::json, /*strict=*/true,
                        /*ignore_comments=*/false);
    } catch (const DataFault& f) {
        throw DataFault(reader.where() + f.what());
    }
}

Json scalar_value(Scalar& v) {
    switch (v.kind) {
    case Scalar::Kind::null:
        return Json(nullptr);
    case Scalar::Kind::boolean:
        return Json(v.flag);
    case Scalar::Kind::integer:
        return Json(v.integer);
    case Scalar::Kind::unsigned_integer:
        return Json(v.unsigned_integer);
    case Scalar::Kind::real:
        return Json(v.real);
    case Scalar::Kind::text:
        return Json(std::move(*v.text));
    }
    return Json(nullptr);
}

Json& ValueFrame::target() {
    if (container_.is_array()) {
        container_.push_back(nullptr);
        return container_.back();
    }
    Json* slot = slot_;
    slot_ = nullptr;
    return *slot;
}

void ValueFrame::scalar(Scalar& value) {
    target() = scalar_value(value);
}

std::unique_ptr<Frame> ValueFrame::open(bool object) {
    if (depth_ >= kMaxValueDepth)
        fault("a custom value is nested deeper than " + std::to_string(kMaxValueDepth) + " levels");
    Json& child = target();
    child = object ? Json::object() : Json::array();
    return std::make_unique<ValueFrame>(child, depth_ + 1);
}

} // namespace quill::contactsync::detail
