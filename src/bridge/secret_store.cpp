/*
 * Loads, saves and deletes bridge secrets by opening the credential entry afresh for each call. A
 * store or entry that cannot be opened gives kCredential in all three operations; a failure after
 * that is translated by the operation itself.
 */
#include "bridge/secret_store.h"

#include "bridge/bridge_error.h"
#include "secrets/credentials.h"

namespace quill::bridge {
namespace {

// The store's own description of a failure is dropped: it may name the entry, and the bridge answers codes only.
std::unique_ptr<secrets::CredentialEntry> open_bridge_credential_entry(std::string_view key) {
    auto store = secrets::credential_store();
    if (!store) fail(kCredential);
    secrets::OpenOutcome opened = store->open_entry(secrets::kEmailBridgeService, key);
    if (!opened.entry) fail(kCredential);
    return std::move(opened.entry);
}

} // namespace

std::string CredentialManagerSecretStore::load_secret(std::string_view key) {
    secrets::StoreOutcome read = open_bridge_credential_entry(key)->read_secret();
    // Once the entry is open, every status but ok gives kAuthorization, a missing secret included.
    if (read.status != secrets::StoreStatus::ok) fail(kAuthorization);
    return std::move(read.text);
}

void CredentialManagerSecretStore::save_secret(std::string_view key, std::string_view value) {
    if (open_bridge_credential_entry(key)->write_secret(value).status != secrets::StoreStatus::ok) fail(kCredential);
}

void CredentialManagerSecretStore::delete_secret(std::string_view key) {
    // Only the failed status is an error, so deleting an entry that is already gone succeeds.
    if (open_bridge_credential_entry(key)->delete_entry().status == secrets::StoreStatus::failed) fail(kCredential);
}

} // namespace quill::bridge
