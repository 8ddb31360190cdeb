/*
 * Writes the local traces of a sent message over one connection and gathers failures as sentences
 * instead of throwing. If the database cannot be opened, neither record is tried and one sentence
 * is returned.
 */
#include "outbox/sent_records.h"

#include <exception>
#include <vector>

#include "accounts/daily_usage.h"
#include "commands/errors.h"
#include "storage/database.h"

namespace quill::outbox {

namespace {

// Catches its own failure, so that the Sent copy is still tried after it.
std::optional<std::string> record_usage(storage::Connection& db, const inbox::SentCopy& copy) {
    try {
        accounts::record_usage_event(db, copy.account_id, "individual", copy.to_line);
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string("The email was sent, but its usage could not be recorded: ") + e.what();
    }
}

} // namespace

std::optional<std::string> record_sent_message(const std::filesystem::path& database_path,
                                               const inbox::SentCopy& copy) {
    std::optional<storage::Connection> db;
    try {
        db.emplace(storage::open_database(database_path));
    } catch (const commands::SentenceError& e) {
        return e.sentence();
    } catch (const std::exception& e) {
        return std::string("Unable to open the Quillstone database: ") + e.what();
    }
    std::vector<std::string> sentences;
    // Both functions share one signature and answer a sentence on failure, so the loop goes on to
    // the second whatever the first says.
    for (auto write : {record_usage, inbox::save_sent_copy})
        if (auto sentence = write(*db, copy)) sentences.push_back(std::move(*sentence));
    if (sentences.empty()) return std::nullopt;
    std::string joined = sentences.front();
    for (std::size_t i = 1; i < sentences.size(); ++i)
        joined += " " + sentences[i];
    return joined;
}

} // namespace quill::outbox
