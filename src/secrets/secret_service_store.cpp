// The Secret Service backend. Entries are items of one libsecret schema whose attributes are the service and the
// user name; the secret is stored as text/plain bytes, exactly as given. Nothing here ever unlocks a keyring: a
// prompt would block a background task indefinitely, so a locked keyring is reported as such.
#include "secrets/credential_store.h"

#include <libsecret/secret.h>

#include <mutex>
#include <vector>

namespace quill::secrets {
namespace {

constexpr std::string_view kLocked = "the keyring that holds it is locked; unlock the keyring and try again.";

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
template <typename T> using ObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a GError out-parameter and frees it when the statement's scope ends.
class ErrorSlot {
  public:
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    GError** out() { return &raw_; }
    ~ErrorSlot() {
        if (raw_) g_error_free(raw_);
    }
    explicit operator bool() const { return raw_ != nullptr; }
    std::string message() const { return raw_ ? raw_->message : "unknown error"; }

  private:
    GError* raw_ = nullptr;
};

const SecretSchema* credential_schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "com.quillstone.desktop.Credential";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// The same attributes without the schema's name. A keyring that was loaded locked (as at log-in, before it is
// unlocked) knows its items only by hashed attributes and has lost their schema name, so a search that also
// asks for the name would miss them, and a locked entry would pass for a missing one.
const SecretSchema* search_schema() {
    static const SecretSchema schema = [] {
        SecretSchema s = *credential_schema();
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        return s;
    }();
    return &schema;
}

// Every item of the entry's name in any collection, locked ones included, without unlocking anything.
struct SearchResult {
    std::vector<ObjectPtr<SecretItem>> items;
    std::string error; // non-empty when the search failed
};

class SecretServiceEntry : public CredentialEntry {
  public:
    SecretServiceEntry(ObjectPtr<SecretService> service, std::string name, std::string user)
        : service_(std::move(service)), name_(std::move(name)), user_(std::move(user)) {}

    StoreOutcome read_secret() override {
        SearchResult found = search(SECRET_SEARCH_LOAD_SECRETS);
        if (!found.error.empty()) return StoreOutcome::failure(found.error);
        if (found.items.empty()) return StoreOutcome::missing();
        for (const auto& item : found.items) {
            if (secret_item_get_locked(item.get())) continue;
            ValuePtr value{secret_item_get_secret(item.get())};
            if (!value) return StoreOutcome::failure("the keyring returned no secret for the entry.");
            gsize length = 0;
            const gchar* bytes = secret_value_get(value.get(), &length);
            return StoreOutcome::success(std::string(bytes, length));
        }
        return StoreOutcome::failure(std::string(kLocked));
    }

    StoreOutcome write_secret(std::string_view secret) override {
        ErrorSlot error;
        ObjectPtr<SecretCollection> collection{secret_collection_for_alias_sync(
            service_.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out())};
        if (error) return StoreOutcome::failure(error.message());
        if (!collection) return StoreOutcome::failure("the keyring has no default collection to keep the entry in.");
        if (secret_collection_get_locked(collection.get())) return StoreOutcome::failure(std::string(kLocked));

        ValuePtr value{secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain")};
        std::string label = "Quillstone " + name_ + " " + user_;
        ErrorSlot store_error;
        gboolean stored = secret_service_store_sync(service_.get(), credential_schema(), attributes().get(),
                                                    SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr,
                                                    store_error.out());
        if (!stored) return StoreOutcome::failure(store_error.message());
        return StoreOutcome::success();
    }

    StoreOutcome delete_entry() override {
        SearchResult found = search(SECRET_SEARCH_NONE);
        if (!found.error.empty()) return StoreOutcome::failure(found.error);
        if (found.items.empty()) return StoreOutcome::missing();
        // A locked copy would survive the delete, so nothing is removed unless every copy can be.
        for (const auto& item : found.items) {
            if (secret_item_get_locked(item.get())) return StoreOutcome::failure(std::string(kLocked));
        }
        for (const auto& item : found.items) {
            ErrorSlot error;
            if (!secret_item_delete_sync(item.get(), nullptr, error.out())) {
                return StoreOutcome::failure(error.message());
            }
        }
        return StoreOutcome::success();
    }

  private:
    AttributesPtr attributes() const {
        return AttributesPtr{
            secret_attributes_build(credential_schema(), "service", name_.c_str(), "username", user_.c_str(), nullptr)};
    }

    SearchResult search(SecretSearchFlags load) const {
        ErrorSlot error;
        GList* list =
            secret_service_search_sync(service_.get(), search_schema(), attributes().get(),
                                       static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | load), nullptr, error.out());
        SearchResult result;
        for (GList* node = list; node != nullptr; node = node->next) {
            result.items.emplace_back(static_cast<SecretItem*>(node->data));
        }
        g_list_free(list);
        if (error) result.error = error.message();
        return result;
    }

    ObjectPtr<SecretService> service_;
    std::string name_;
    std::string user_;
};

class SecretServiceStore : public CredentialStore {
  public:
    OpenOutcome open_entry(std::string_view service, std::string_view user) override {
        std::string error;
        ObjectPtr<SecretService> connection = connect(error);
        if (!connection) return {nullptr, std::move(error)};
        return {std::make_unique<SecretServiceEntry>(std::move(connection), std::string(service), std::string(user)),
                {}};
    }

  private:
    // Connects once; a failure is not remembered, so a keyring started later is found on the next call.
    ObjectPtr<SecretService> connect(std::string& error) {
        std::lock_guard lock(mutex_);
        if (!service_) {
            ErrorSlot failure;
            service_.reset(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, failure.out()));
            if (!service_) {
                error = "no Secret Service answered on the session bus (" + failure.message() +
                        "); a keyring such as GNOME Keyring or KWallet must be running.";
                return nullptr;
            }
        }
        return ObjectPtr<SecretService>{static_cast<SecretService*>(g_object_ref(service_.get()))};
    }

    std::mutex mutex_;
    ObjectPtr<SecretService> service_;
};

} // namespace

std::shared_ptr<CredentialStore> make_secret_service_store() {
    return std::make_shared<SecretServiceStore>();
}

} // namespace quill::secrets
