/*
 * Keeps named credentials in the desktop's Secret Service through libsecret: lookup, store and
 * clear. Each operation gets the service, holds its reference until it returns, and uses the same
 * schema and name attribute, so what one call stores the others can find. The calls are
 * synchronous and block the calling thread. A locked keyring is reported by lookup and store as an
 * error instead of prompting the user, and GLib errors become plain strings on the way out.
 */
#include "platform/secret_store.hpp"

// The D-Bus path search tells locked entries apart; it is marked unstable but long unchanged.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <memory>

namespace moriv::platform {

namespace {

// Static because libsecret gets a pointer to it on each call. The null name ends the attribute
// list.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "org.moriv.Credential",
        SECRET_SCHEMA_NONE,
        {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    };
    return &s;
}

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct UnrefObject {
    void operator()(gpointer p) const { g_object_unref(p); }
};
struct UnrefTable {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct UnrefValue {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
// Frees the list nodes and drops the reference on each item, so an item taken from the list is
// valid only while the list lives.
struct FreeItems {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
template <class T>
using ObjectPtr = std::unique_ptr<T, UnrefObject>;

// Takes ownership of `error` and frees it on return. With a null error or no message the text is
// just `what`.
std::string failure(const char* what, GError* error) {
    ErrorPtr owned(error);
    std::string out = what;
    if (error && error->message) out += std::string(": ") + error->message;
    return out;
}

// The caller owns one reference to the returned service and must drop it; the public functions do
// so with an ObjectPtr.
std::expected<SecretService*, std::string> service() {
    GError* error = nullptr;
    // A process-wide instance; libsecret keeps it once it connected.
    SecretService* s = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!s) return std::unexpected(failure("Secret Service unavailable", error));
    return s;
}

std::unique_ptr<GHashTable, UnrefTable> attributes(std::string_view name) {
    // The view need not end in a null byte, which the C call requires, so it is copied first.
    std::string n(name);
    return std::unique_ptr<GHashTable, UnrefTable>(secret_attributes_build(schema(), "name", n.c_str(), nullptr));
}

// The entries of that name, their secrets loaded when unlocked; never asks to unlock.
std::expected<std::unique_ptr<GList, FreeItems>, std::string> find(SecretService* s, std::string_view name) {
    auto attrs = attributes(name);
    GError* error = nullptr;
    // Without SECRET_SEARCH_ALL only one match would come back; the callers walk all of them.
    GList* items = secret_service_search_sync(
        s, schema(), attrs.get(), static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
        nullptr, &error);
    if (error) return std::unexpected(failure("Secret Service search failed", error));
    return std::unique_ptr<GList, FreeItems>(items);
}

// Whether an entry of that name sits in a locked keyring, where a search without unlocking
// does not see it.
std::expected<bool, std::string> locked_match(SecretService* s, std::string_view name) {
    auto attrs = attributes(name);
    gchar** unlocked = nullptr;
    gchar** locked = nullptr;
    GError* error = nullptr;
    if (!secret_service_search_for_dbus_paths_sync(s, schema(), attrs.get(), nullptr, &unlocked, &locked, &error))
        return std::unexpected(failure("Secret Service search failed", error));
    // The result is a null-terminated array of paths, so a first element that is not null means at
    // least one locked match.
    bool any = locked && locked[0];
    g_strfreev(unlocked);
    g_strfreev(locked);
    return any;
}

}  // namespace

// Three outcomes: the secret, an empty optional when no entry has that name, or an error. Callers
// can thus tell a missing credential from one they cannot read now.
std::expected<std::optional<std::string>, std::string> secret_lookup(std::string_view name) {
    auto s = service();
    if (!s) return std::unexpected(s.error());
    ObjectPtr<SecretService> owner(*s);
    auto items = find(*s, name);
    if (!items) return std::unexpected(items.error());
    for (GList* l = items->get(); l; l = l->next) {
        auto* item = SECRET_ITEM(l->data);
        if (secret_item_get_locked(item)) return std::unexpected(std::string("The keyring is locked"));
        std::unique_ptr<SecretValue, UnrefValue> value(secret_item_get_secret(item));
        // An item whose secret was not loaded is passed over, and the first one with a value wins.
        if (!value) continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        // Built from the length, so zero bytes inside the secret survive.
        return std::optional<std::string>(std::string(bytes, length));
    }
    // Reached only when no item gave a secret; this decides between "absent" and "locked".
    auto locked = locked_match(*s, name);
    if (!locked) return std::unexpected(locked.error());
    if (*locked) return std::unexpected(std::string("The keyring is locked"));
    return std::optional<std::string>();
}

std::expected<void, std::string> secret_store(std::string_view name, std::string_view value) {
    auto s = service();
    if (!s) return std::unexpected(s.error());
    ObjectPtr<SecretService> owner(*s);
    GError* error = nullptr;
    ObjectPtr<SecretCollection> collection(
        secret_collection_for_alias_sync(*s, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    if (error) return std::unexpected(failure("No default keyring", error));
    // A missing default collection comes back as null with no error set, so both cases need a
    // test.
    if (!collection) return std::unexpected(std::string("No default keyring"));
    if (secret_collection_get_locked(collection.get())) return std::unexpected(std::string("The keyring is locked"));

    auto attrs = attributes(name);
    std::unique_ptr<SecretValue, UnrefValue> secret(
        secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
    std::string label = "Moriv: " + std::string(name);
    // SECRET_ITEM_CREATE_REPLACE overwrites an item with the same attributes, so storing a name
    // twice does not leave two entries.
    ObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), schema(), attrs.get(), label.c_str(),
                                                       secret.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, &error));
    if (!item) return std::unexpected(failure("Could not store the credential", error));
    return {};
}

// Clearing a name that has no entry succeeds. The first failed deletion ends the loop, and entries
// deleted before it stay deleted.
std::expected<void, std::string> secret_clear(std::string_view name) {
    auto s = service();
    if (!s) return std::unexpected(s.error());
    ObjectPtr<SecretService> owner(*s);
    auto items = find(*s, name);
    if (!items) return std::unexpected(items.error());
    for (GList* l = items->get(); l; l = l->next) {
        GError* error = nullptr;
        if (!secret_item_delete_sync(SECRET_ITEM(l->data), nullptr, &error))
            return std::unexpected(failure("Could not delete the credential", error));
    }
    return {};
}

}  // namespace moriv::platform
