// Fuzz target for the email bridge's request reader and its identifier check: any body gives an envelope or the
// bridge's own refusal.
#include "bridge/bridge_error.h"
#include "bridge/envelope.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill::bridge;
    const std::string_view body = quill::fuzz::as_text(data, size);
    (void)is_uuid_text(body);
    try {
        const Envelope envelope = read_envelope(body);
        (void)is_uuid_text(envelope.client_instance_id);
        if (envelope.target_instance_id) (void)is_uuid_text(*envelope.target_instance_id);
    } catch (const BridgeError&) {
    }
    return 0;
}
