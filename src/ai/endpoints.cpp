/*
 * Keeps the fixed service addresses in one value, built at the first call and alive until the
 * program ends, so returned references stay valid.
 */
#include "ai/endpoints.h"

namespace quill::ai {

const ServiceEndpoints& built_in_endpoints() {
    static const ServiceEndpoints endpoints{
        .openai = "https://api.openai.com",
        .anthropic = "https://api.anthropic.com",
        .gemini = "https://generativelanguage.googleapis.com",
        .analytics_data = "https://analyticsdata.googleapis.com",
        .google_token_url = "https://oauth2.googleapis.com/token",
        .limits = {},
    };
    return endpoints;
}

} // namespace quill::ai
