/*
 * Answers yes-or-no questions about names and texts by comparing them with fixed word lists,
 * without touching the disk or keeping state. The folder walk asks them from cheap to costly: a
 * folder's name before descending, a file's name before opening it, and the text last, once the
 * contents are read. Comparison is byte by byte, so "README.MD" or "Password=" match only after
 * the caller has folded them to lower case.
 */
#include "autoreply/agent_folder_screening.h"

#include <algorithm>
#include <array>

namespace quill::autoreply {

namespace {

template <std::size_t N> bool is_one_of(std::string_view text, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), text) != names.end();
}

bool is_word_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// After "begin" at `at`: up to four single-spaced words ending in "private key", as in "begin rsa private key".
bool opens_private_key_block(std::string_view text, std::size_t at) {
    std::size_t i = at + std::string_view("begin").size();
    for (int word = 0; word < 5; ++word) {
        if (i >= text.size() || text[i] != ' ') return false;
        ++i;
        if (text.substr(i).starts_with("private key")) return true;
        const std::size_t start = i;
        while (i < text.size() && is_word_character(text[i]))
            ++i;
        // No word character after the space, as with a double space or punctuation, ends the
        // attempt; otherwise the loop would go on without moving.
        if (i == start) return false;
    }
    return false;
}

// `name` followed by optional blanks and "=" or ":".
bool has_assignment_of(std::string_view text, std::string_view name) {
    for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
        std::size_t i = at + name.size();
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        if (i < text.size() && (text[i] == '=' || text[i] == ':')) return true;
    }
    return false;
}

} // namespace

bool is_skipped_agent_folder(std::string_view name) {
    static constexpr std::array<std::string_view, 10> kFolders = {
        ".git", "dist", ".idea", "build", ".next", "target", "vendor", ".vscode", "coverage", "node_modules"};
    return is_one_of(name, kFolders);
}

bool is_knowledge_extension(std::string_view extension) {
    static constexpr std::array<std::string_view, 16> kExtensions = {
        "md", "txt", "json", "yaml", "yml", "toml", "html", "css", "js", "jsx", "ts", "tsx", "py", "rs", "php", "sql"};
    return is_one_of(extension, kExtensions);
}

bool is_screened_file_name(std::string_view name) {
    static constexpr std::array<std::string_view, 5> kWords = {"password", "secret", "credential", "private-key",
                                                               "private_key"};
    // SSH keys, login files of tools and key stores, which carry no telling word in their names.
    static constexpr std::array<std::string_view, 8> kKeyFiles = {"id_rsa", "id_dsa", "id_ecdsa", "id_ed25519",
                                                                  ".netrc", ".npmrc", ".pgpass",  ".git-credentials"};
    static constexpr std::array<std::string_view, 5> kKeyEndings = {".pem", ".key", ".p12", ".pfx", ".kdbx"};
    // Only the name is seen here, so an agent.md in a subfolder is screened like the one at the
    // top. The ".env" test is a prefix test and also covers ".env.local".
    if (name == "agent.md" || name.starts_with(".env") || is_one_of(name, kKeyFiles)) return true;
    if (std::any_of(kWords.begin(), kWords.end(), [&](std::string_view w) { return name.find(w) != name.npos; }))
        return true;
    return std::any_of(kKeyEndings.begin(), kKeyEndings.end(), [&](std::string_view e) { return name.ends_with(e); });
}

bool is_skipped_knowledge_name(std::string_view name) {
    return name == "package-lock.json" || name == "pnpm-lock.yaml";
}

bool has_credential_text(std::string_view text) {
    for (std::size_t at = text.find("begin"); at != std::string_view::npos; at = text.find("begin", at + 1))
        if (opens_private_key_block(text, at)) return true;
    static constexpr std::array<std::string_view, 6> kNames = {"api_key",    "api-key",  "apikey",
                                                               "secret_key", "password", "token"};
    return std::any_of(kNames.begin(), kNames.end(), [&](std::string_view n) { return has_assignment_of(text, n); });
}

} // namespace quill::autoreply
