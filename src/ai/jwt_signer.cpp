/*
 * Turns a header, a claim set and a PEM private key into a signed token, with OpenSSL reading the
 * key and making the signature. sign_rs256_jwt loads the key first, so a bad key is refused before
 * anything is encoded; it then signs the joined base64url text and appends the encoded signature.
 * The OpenSSL objects sit in unique_ptr with the deleters below, so they are freed also when a
 * failure leaves by an exception.
 */
#include "ai/jwt_signer.h"

#include <climits>
#include <memory>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "ai/ai_failure.h"

namespace quill::ai {
namespace {

struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct DigestDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

[[noreturn]] void signing_failed() {
    // The reason names what failed inside the library; it never holds key material.
    const unsigned long code = ERR_get_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    // The error queue belongs to the thread and outlives this call, so it is emptied here. The
    // reason is a static string and stays readable.
    ERR_clear_error();
    refuse(std::string("Unable to sign the Google authorization request: ") + (reason ? reason : "the signer failed"));
}

std::unique_ptr<EVP_PKEY, KeyDeleter> load_rsa_key(std::string_view pem) {
    // BIO_new_mem_buf takes its length as an int; a larger size would not survive the cast below.
    if (pem.size() > INT_MAX) refuse("The Google service-account private key is not valid.");
    // A memory BIO over the caller's buffer: the key text is not copied.
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) signing_failed();
    // No pass-phrase callback: an encrypted key is refused instead of prompting on a terminal.
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr));
    // Parsing may leave entries in the queue, and a later signing_failed would report the oldest
    // of them as its own reason.
    ERR_clear_error();
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
        refuse("The Google service-account private key is not valid.");
    return key;
}

} // namespace

std::string base64url(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        // Absent bytes count as zero and no "=" is added: one byte gives two characters, two give
        // three. For "M" (0x4D) v is 0x4D0000, the indices are 19 and 16, and the output is "TQ".
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        if (rest == 2) out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

std::string sign_rs256_jwt(std::string_view header_json, std::string_view claims_json,
                           std::string_view private_key_pem) {
    const auto key = load_rsa_key(private_key_pem);
    const std::string signing_input = base64url(header_json) + "." + base64url(claims_json);
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        signing_failed();
    std::size_t length = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(signing_input.data());
    // Without a buffer this call only reports the greatest length the signature can have. The
    // second call signs and sets the length written, to which the string is then cut.
    if (EVP_DigestSign(context.get(), nullptr, &length, data, signing_input.size()) != 1) signing_failed();
    std::string signature(length, '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, data,
                       signing_input.size()) != 1)
        signing_failed();
    signature.resize(length);
    return signing_input + "." + base64url(signature);
}

} // namespace quill::ai
