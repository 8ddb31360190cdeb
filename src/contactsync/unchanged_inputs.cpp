/*
 * Builds one text from the stat data of the files a pass depends on and from SQLite's data
 * version, so that two moments can be compared by plain string equality. The connection that reads
 * the version lives in a function-local static between calls, because the number has meaning only
 * against earlier values from the same connection. A second static keeps the summary that callers
 * store for the next comparison.
 */
#include "contactsync/unchanged_inputs.h"

#include <sys/stat.h>

#include <mutex>

#include "contacts/follow_ups.h"
#include "contactsync/companion_apps.h"
#include "contactsync/sync_folder.h"
#include "contactsync/sync_json.h"
#include "contactsync/sync_settings.h"
#include "storage/database.h"

namespace quill::contactsync {

namespace {

// One file's identity as far as a change shows in it; a rename over it gives a new inode, a write a new time.
void describe_file(const std::filesystem::path& path, std::string& out) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // A file that cannot be read by stat still leaves a mark, so its appearing or vanishing
        // changes the summary.
        out += "-;";
        return;
    }
    out += std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino) + ':' + std::to_string(info.st_size) + ':' +
           std::to_string(info.st_mtim.tv_sec) + '.' + std::to_string(info.st_mtim.tv_nsec) + ';';
}

struct ChangeWatch {
    std::filesystem::path database;
    std::optional<storage::Connection> connection;
};

ChangeWatch& change_watch() {
    static ChangeWatch watch;
    return watch;
}

std::int64_t database_change_counter(const std::filesystem::path& database) {
    ChangeWatch& watch = change_watch();
    if (!watch.connection || watch.database != database) {
        // The path is stored only after the open succeeds; if opening throws, the connection stays
        // empty and the next call tries again.
        watch.connection.reset();
        watch.connection = storage::open_change_watch(database);
        watch.database = database;
    }
    // data_version moves when another connection commits. It also shows commits that leave the
    // main file untouched, as in WAL mode.
    auto pragma = watch.connection->prepare("PRAGMA data_version");
    if (!pragma.step()) throw storage::SqliteError(1, "no data version");
    return pragma.column<std::int64_t>(0);
}

} // namespace

std::optional<std::string> pass_inputs_summary(const std::filesystem::path& database) {
    try {
        std::string out = contact_sync_root().string() + '|';
        describe_file(settings_file_path(), out);
        describe_file(snapshot_file_path(kOwnAppKey), out);
        for (const auto& peer : SYNC_PEERS) {
            describe_file(connection_file_path(kOwnAppKey, peer.key), out);
            describe_file(snapshot_file_path(peer.key), out);
        }
        describe_file(database, out);
        out += '|' + std::to_string(database_change_counter(database));
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void close_change_watch() {
    // Keeps the connection from being reset while a summary is using it under the same lock.
    std::lock_guard guard(contacts::contact_sync_lock());
    change_watch().connection.reset();
}

std::optional<std::string>& quiet_pass_inputs() {
    static std::optional<std::string> inputs;
    return inputs;
}

} // namespace quill::contactsync
