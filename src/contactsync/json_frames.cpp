#include "contactsync/json_frames.h"

#include "commands/json_parse.h"

namespace quill::contactsync::detail {

namespace {

using Json = nlohmann::json;

// Hands each of the scanner's events to the frame on top of the stack. A value that its frame passes over is
// checked but never converted, so that no number under an unknown key is too large.
class FrameEvents {
  public:
    explicit FrameEvents(Frame& root) { frames_.push_back(&root); }

    bool reads_value() const { return reading() != nullptr; }

    void key(std::string& name) {
        if (Frame* top = frames_.back()) top->key(name);
    }

    void scalar(Scalar& value) { frames_.back()->scalar(value); }

    void open(bool object) {
        Frame* frame = reading();
        if (!frame) {
            frames_.push_back(nullptr);
            return;
        }
        owned_.push_back(frame->open(object));
        frames_.push_back(owned_.back().get());
    }

    void close() {
        if (Frame* top = frames_.back()) {
            top->close();
            owned_.pop_back();
        }
        frames_.pop_back();
    }

    // The places of the open frames, outermost first, for a fault's description.
    std::string where() const {
        std::string out;
        for (const Frame* frame : frames_) {
            if (!frame) continue;
            std::string part = frame->where();
            if (part.empty()) continue;
            out += part;
            out += ": ";
        }
        return out;
    }

  private:
    // The frame that reads the value at the current position; null while a passed-over value is read.
    Frame* reading() const {
        Frame* top = frames_.back();
        return top && !top->skips_value() ? top : nullptr;
    }

    // One entry per open container: the frame that reads it, null while a value is passed over.
    std::vector<Frame*> frames_;
    std::vector<std::unique_ptr<Frame>> owned_;
};

// Faults of the text and of the frames alike are told with the places of the frames open at the time.
void read_frames(commands::JsonScanner& in, Frame& root) {
    FrameEvents events(root);
    try {
        commands::scan_json(in, events);
    } catch (const DataFault& f) {
        throw DataFault(events.where() + f.what());
    } catch (const commands::JsonParseError& f) {
        throw DataFault(events.where() + f.what());
    }
}

constexpr commands::JsonScanOptions kSnapshotText{.place_missing_value = true};

} // namespace

void parse_document(std::string_view text, Frame& root) {
    commands::JsonScanner in(text, kSnapshotText);
    read_frames(in, root);
}

void parse_document(const ReadPiece& read, Frame& root) {
    commands::JsonScanner in(read, kSnapshotText);
    read_frames(in, root);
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
    target() = commands::json_value(value);
}

std::unique_ptr<Frame> ValueFrame::open(bool object) {
    if (depth_ >= kMaxValueDepth)
        fault("a custom value is nested deeper than " + std::to_string(kMaxValueDepth) + " levels");
    Json& child = target();
    child = object ? Json::object() : Json::array();
    return std::make_unique<ValueFrame>(child, depth_ + 1);
}

} // namespace quill::contactsync::detail
