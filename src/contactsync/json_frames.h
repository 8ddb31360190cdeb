// The reading machinery under the contact-sync records: the JSON scanner's events go straight into the records
// through a stack of frames, one per open object or array, each knowing which keys and value types its record takes.
// Only a custom value's own JSON is built as a document; nothing else is.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/json_scanner.h"

namespace quill::contactsync::detail {

// A broken reading rule; the reader adds where in the document it was met.
class DataFault : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void fault(std::string description) {
    throw DataFault(std::move(description));
}

using Scalar = commands::JsonScalar;

class Frame {
  public:
    virtual ~Frame() = default;
    // A member key of the object this frame reads.
    virtual void key(std::string& name) = 0;
    // A scalar value at the frame's current position.
    virtual void scalar(Scalar& value) = 0;
    // An object (or array) opens at the current position: answers the frame that reads it.
    virtual std::unique_ptr<Frame> open(bool object) = 0;
    // The container this frame reads has ended.
    virtual void close() {}
    // Where this frame reads, for fault descriptions; empty when the enclosing frames say enough.
    virtual std::string where() const { return {}; }
    // Whether the value at the current position is passed over unread (under a key the record does not know), so
    // that it is only checked to be JSON: a number of any size is then no fault.
    virtual bool skips_value() const { return false; }
};

// Parses one whole document into the frames below `root`: a byte-order mark, malformed JSON (RFC 8259, strings of
// well-formed UTF-8), a number beyond a double that a frame would read, or anything but white space after the value
// is a fault. Throws DataFault with the description and the place.
void parse_document(std::string_view text, Frame& root);

using ReadPiece = commands::JsonReadPiece;

// The same for a text read in pieces, of which only the token being read is held at any time.
void parse_document(const ReadPiece& read, Frame& root);

// Reads one field of record R from a scalar (false: that type is refused) or a container (null: refused).
template <class R> struct FieldRule {
    std::string_view key;
    bool required = true;
    bool (*scalar)(R&, Scalar&) = nullptr;
    std::unique_ptr<Frame> (*open)(R&, bool object) = nullptr;
    // What the field takes, for the fault: "a string", "true or false", ...
    std::string_view expected;
};

template <class> struct MemberOf;
template <class R, class T> struct MemberOf<T R::*> { using record = R; };
template <auto M> using RecordOf = typename MemberOf<decltype(M)>::record;

template <auto M> bool read_text(RecordOf<M>& r, Scalar& v) {
    if (v.kind != Scalar::Kind::text) return false;
    r.*M = std::move(*v.text);
    return true;
}

template <auto M> bool read_flag(RecordOf<M>& r, Scalar& v) {
    if (v.kind != Scalar::Kind::boolean) return false;
    r.*M = v.flag;
    return true;
}

template <auto M> bool read_optional_int64(RecordOf<M>& r, Scalar& v) {
    if (v.kind == Scalar::Kind::null) {
        r.*M = std::nullopt;
        return true;
    }
    const auto number = v.as_int64();
    if (!number) return false;
    r.*M = *number;
    return true;
}

template <auto M> bool read_int64(RecordOf<M>& r, Scalar& v) {
    const auto number = v.as_int64();
    if (!number) return false;
    r.*M = *number;
    return true;
}

template <auto M> constexpr FieldRule<RecordOf<M>> text_field(std::string_view key) {
    return {key, true, &read_text<M>, nullptr, "a string"};
}
template <auto M> constexpr FieldRule<RecordOf<M>> flag_field(std::string_view key) {
    return {key, true, &read_flag<M>, nullptr, "true or false"};
}

// The keys of one object, each at most once, every required one present; unknown keys are skipped with their
// values (and may not repeat either).
template <class R> class ObjectFrame : public Frame {
  public:
    ObjectFrame(R& record, std::span<const FieldRule<R>> rules, std::string where = {})
        : record_(record), rules_(rules), where_(std::move(where)) {}

    void key(std::string& name) override {
        current_ = find(name);
        if (current_ == kUnknown) {
            for (const auto& seen : unknown_keys_)
                if (seen == name) fault("the key \"" + name + "\" occurs twice");
            unknown_keys_.push_back(name);
            return;
        }
        const std::uint64_t bit = std::uint64_t(1) << current_;
        if (seen_ & bit) fault("the key \"" + name + "\" occurs twice");
        seen_ |= bit;
        last_ = current_;
    }

    void scalar(Scalar& value) override {
        if (current_ == kUnknown) return;
        const auto& rule = rules_[current_];
        if (!rule.scalar || !rule.scalar(record_, value)) refuse(rule);
    }

    std::unique_ptr<Frame> open(bool object) override;

    void close() override {
        for (std::size_t i = 0; i < rules_.size(); ++i)
            if (rules_[i].required && !(seen_ & (std::uint64_t(1) << i)))
                fault("the key \"" + std::string(rules_[i].key) + "\" is missing");
    }

    std::string where() const override { return where_; }
    bool skips_value() const override { return current_ == kUnknown; }

  private:
    static constexpr std::size_t kUnknown = std::numeric_limits<std::size_t>::max();

    // Writers keep the table's order, so the key after the last one is tried first.
    std::size_t find(std::string_view name) const {
        const std::size_t next = last_ == kUnknown ? 0 : last_ + 1;
        if (next < rules_.size() && rules_[next].key == name) return next;
        for (std::size_t i = 0; i < rules_.size(); ++i)
            if (rules_[i].key == name) return i;
        return kUnknown;
    }

    [[noreturn]] static void refuse(const FieldRule<R>& rule) {
        fault("\"" + std::string(rule.key) + "\" must be " + std::string(rule.expected));
    }

    R& record_;
    std::span<const FieldRule<R>> rules_;
    std::string where_;
    std::uint64_t seen_ = 0;
    std::size_t current_ = kUnknown;
    std::size_t last_ = kUnknown;
    std::vector<std::string> unknown_keys_;
};

// Skips one value of any shape under an unknown key.
class SkipFrame : public Frame {
  public:
    void key(std::string&) override {}
    void scalar(Scalar&) override {}
    std::unique_ptr<Frame> open(bool) override { return std::make_unique<SkipFrame>(); }
    bool skips_value() const override { return true; }
};

template <class R> std::unique_ptr<Frame> ObjectFrame<R>::open(bool object) {
    if (current_ == kUnknown) return std::make_unique<SkipFrame>();
    const auto& rule = rules_[current_];
    auto child = rule.open ? rule.open(record_, object) : nullptr;
    if (!child) refuse(rule);
    return child;
}

// The array form of a record: exactly one value per rule, in the rules' order.
template <class R> class ArrayFrame : public Frame {
  public:
    ArrayFrame(R& record, std::span<const FieldRule<R>> rules, std::string where = {})
        : record_(record), rules_(rules), where_(std::move(where)) {}

    void key(std::string&) override { fault("an array holds no keys"); }

    void scalar(Scalar& value) override {
        const auto& rule = next();
        if (!rule.scalar || !rule.scalar(record_, value)) refuse(rule);
    }

    std::unique_ptr<Frame> open(bool object) override {
        const auto& rule = next();
        auto child = rule.open ? rule.open(record_, object) : nullptr;
        if (!child) refuse(rule);
        return child;
    }

    void close() override {
        if (index_ != rules_.size())
            fault("the array form holds " + std::to_string(index_) + " values instead of " +
                  std::to_string(rules_.size()));
    }

    std::string where() const override { return where_; }

  private:
    const FieldRule<R>& next() {
        if (index_ >= rules_.size())
            fault("the array form holds more than " + std::to_string(rules_.size()) + " values");
        return rules_[index_++];
    }

    [[noreturn]] void refuse(const FieldRule<R>& rule) const {
        fault("value " + std::to_string(index_) + " (\"" + std::string(rule.key) + "\") must be " +
              std::string(rule.expected));
    }

    R& record_;
    std::span<const FieldRule<R>> rules_;
    std::string where_;
    std::size_t index_ = 0;
};

// An array whose elements are all objects of record T.
template <class T> class ListFrame : public Frame {
  public:
    ListFrame(std::vector<T>& list, std::span<const FieldRule<T>> rules, std::string_view what)
        : list_(list), rules_(rules), what_(what) {}

    void key(std::string&) override { fault("an array holds no keys"); }
    void scalar(Scalar&) override { refuse(); }
    std::unique_ptr<Frame> open(bool object) override {
        if (!object) refuse();
        list_.emplace_back();
        return std::make_unique<ObjectFrame<T>>(list_.back(), rules_,
                                                std::string(what_) + " " + std::to_string(list_.size()));
    }

  private:
    [[noreturn]] void refuse() const {
        fault(std::string(what_) + " " + std::to_string(list_.size() + 1) + " must be an object");
    }

    std::vector<T>& list_;
    std::span<const FieldRule<T>> rules_;
    std::string_view what_;
};

// An array of strings only.
class TextListFrame : public Frame {
  public:
    TextListFrame(std::vector<std::string>& list, std::string_view what) : list_(list), what_(what) {}
    void key(std::string&) override { fault("an array holds no keys"); }
    void scalar(Scalar& value) override {
        if (value.kind != Scalar::Kind::text) refuse();
        list_.push_back(std::move(*value.text));
    }
    std::unique_ptr<Frame> open(bool) override { refuse(); }

  private:
    [[noreturn]] void refuse() const { fault("\"" + std::string(what_) + "\" must be an array of strings"); }

    std::vector<std::string>& list_;
    std::string_view what_;
};

// Any JSON value, built as a document up to kMaxValueDepth levels deep. A repeated key inside it keeps its last
// value, as the contact's stored custom values do.
inline constexpr int kMaxValueDepth = 64;

class ValueFrame : public Frame {
  public:
    ValueFrame(nlohmann::json& container, int depth) : container_(container), depth_(depth) {}
    void key(std::string& name) override { slot_ = &container_[name]; }
    void scalar(Scalar& value) override;
    std::unique_ptr<Frame> open(bool object) override;

  private:
    nlohmann::json& target();

    nlohmann::json& container_;
    int depth_;
    nlohmann::json* slot_ = nullptr;
};

// Reads a value that may be of any type into a nlohmann::json member.
template <auto M> bool read_any_scalar(RecordOf<M>& r, Scalar& v);
template <auto M> std::unique_ptr<Frame> open_any(RecordOf<M>& r, bool object) {
    r.*M = object ? nlohmann::json::object() : nlohmann::json::array();
    return std::make_unique<ValueFrame>(r.*M, 1);
}

template <auto M> bool read_any_scalar(RecordOf<M>& r, Scalar& v) {
    r.*M = commands::json_value(v);
    return true;
}

// The top of a document: one object of record R.
template <class R> class RootFrame : public Frame {
  public:
    RootFrame(R& record, std::span<const FieldRule<R>> rules) : record_(record), rules_(rules) {}
    void key(std::string&) override { fault("the document is not a JSON object"); }
    void scalar(Scalar&) override { fault("the document is not a JSON object"); }
    std::unique_ptr<Frame> open(bool object) override {
        if (!object) fault("the document is not a JSON object");
        return std::make_unique<ObjectFrame<R>>(record_, rules_);
    }

  private:
    R& record_;
    std::span<const FieldRule<R>> rules_;
};

} // namespace quill::contactsync::detail
