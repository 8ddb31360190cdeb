/*
 * Opens a nested SQLite transaction on construction and undoes its writes on destruction unless
 * release() has succeeded.
 */
#include "storage/savepoint.h"

namespace quill::storage {

Savepoint::Savepoint(Connection& connection, std::string_view name) : connection_(connection), name_(name) {
    connection_.exec("SAVEPOINT " + name_);
}

Savepoint::~Savepoint() {
    if (released_) return;
    try {
        // ROLLBACK TO leaves the savepoint open, so RELEASE must follow.
        connection_.exec("ROLLBACK TO " + name_ + "; RELEASE " + name_);
    } catch (const SqliteError&) {
        // The enclosing transaction's own rollback still undoes everything.
    }
}

void Savepoint::release() {
    connection_.exec("RELEASE " + name_);
    released_ = true;
}

} // namespace quill::storage
