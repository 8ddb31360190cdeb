// Fuzz target for the readers of the AI providers' answers. The first byte picks the provider and whether the
// status is a success; the rest is the body. Any body gives the decision text and decision, the e-mail text, or
// the provider's failure sentence.
#include <nlohmann/json.hpp>

#include "ai/ai_decision.h"
#include "ai/ai_failure.h"
#include "ai/decision_request.h"
#include "ai/email_writer.h"
#include "ai/provider_client.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill::ai;
    if (size == 0) return 0;
    const AiProvider provider = static_cast<AiProvider>(data[0] % 3);
    quill::core::HttpsResponse response;
    response.status = (data[0] / 3) % 2 == 0 ? 200 : 400 + (data[0] % 100);
    response.body = std::string(quill::fuzz::as_text(data + 1, size - 1));
    // The decision's own text is read on its own as well, as a provider's tool may hand it over.
    (void)read_ai_decision(response.body);
    try {
        const nlohmann::json answer = read_provider_response(response, provider_label(provider));
        const std::string text = find_decision_text(provider, answer);
        if (const auto decision = read_ai_decision(text)) (void)decision->attachment_names.size();
        (void)clean_ai_email_text(text);
    } catch (const AiFailure&) {
    }
    return 0;
}
