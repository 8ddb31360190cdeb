// A secret held in memory for one operation, wiped before its memory goes back to the allocator.
#pragma once

#include <string>

#include <openssl/crypto.h>

namespace quill::ai {

struct SecretText {
    std::string text;

    SecretText() = default;
    explicit SecretText(std::string value) : text(std::move(value)) {}
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText() { OPENSSL_cleanse(text.data(), text.size()); }
};

} // namespace quill::ai
