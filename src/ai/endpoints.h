// Where the AI and Google requests go. The program uses the built-in value only: no setting or file names a host,
// so a key is only ever sent to its provider. Tests build their own value to point the requests at loopback.
#pragma once

#include <string>

#include "core/https_client.h"

namespace quill::ai {

struct ServiceEndpoints {
    // Origins (scheme, host, optional port and path prefix) to which the fixed request paths are appended.
    std::string openai;
    std::string anthropic;
    std::string gemini;
    std::string analytics_data;
    // The whole token URL: the grant's assertion names it as its audience.
    std::string google_token_url;
    core::HttpsLimits limits;
};

const ServiceEndpoints& built_in_endpoints();

} // namespace quill::ai
