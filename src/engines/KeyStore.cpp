#include "engines/KeyStore.h"

#include <libsecret/secret.h>

#include <mutex>

namespace zanfo {

namespace {

// Items carry exactly the two attributes service and account, with no schema name of ours, so that
// `secret-tool lookup service com.tandrel.zanfo.key account mistral` finds them and we find theirs.
class Attributes {
public:
    explicit Attributes(const std::string& account) : table_(g_hash_table_new(g_str_hash, g_str_equal))
    {
        g_hash_table_insert(table_, const_cast<char*>("service"), const_cast<char*>(KeyService));
        g_hash_table_insert(table_, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    }
    ~Attributes() { g_hash_table_unref(table_); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    GHashTable* get() const { return table_; }

private:
    GHashTable* table_;
};

// The Secret Service proxy, or null (no session bus, no service); failures stay silent.
SecretService* service()
{
    GError* error = nullptr;
    SecretService* s = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (error)
        g_error_free(error);
    return s;
}

void ignore(GError* error)
{
    if (error)
        g_error_free(error);
}

std::mutex storeMutex;
std::unique_ptr<KeyStore> installedStore;

}  // namespace

std::string SecretServiceKeyStore::read(const std::string& account)
{
    SecretService* s = service();
    if (!s)
        return {};
    const Attributes attributes(account);
    GError* error = nullptr;
    SecretValue* value = secret_service_lookup_sync(s, nullptr, attributes.get(), nullptr, &error);
    ignore(error);
    g_object_unref(s);
    if (!value)
        return {};
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    std::string key;
    if (data && g_utf8_validate(data, static_cast<gssize>(length), nullptr))
        key.assign(data, length);
    secret_value_unref(value);
    return key;
}

void SecretServiceKeyStore::write(const std::string& account, const std::string& key)
{
    SecretService* s = service();
    if (!s)
        return;
    const Attributes attributes(account);
    // The Secret Service requires a label; it names the item in keyring browsers.
    const std::string label = "Zanfo key (" + account + ")";
    SecretValue* value = secret_value_new(key.data(), static_cast<gssize>(key.size()), "text/plain");
    GError* error = nullptr;
    secret_service_store_sync(s, nullptr, attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr,
                              &error);
    ignore(error);
    secret_value_unref(value);
    g_object_unref(s);
}

void SecretServiceKeyStore::remove(const std::string& account)
{
    SecretService* s = service();
    if (!s)
        return;
    const Attributes attributes(account);
    GError* error = nullptr;
    secret_service_clear_sync(s, nullptr, attributes.get(), nullptr, &error);
    ignore(error);
    g_object_unref(s);
}

KeyStore& keyStore()
{
    std::lock_guard lock(storeMutex);
    if (!installedStore)
        installedStore = std::make_unique<SecretServiceKeyStore>();
    return *installedStore;
}

void setKeyStore(std::unique_ptr<KeyStore> store)
{
    std::lock_guard lock(storeMutex);
    installedStore = std::move(store);
}

}  // namespace zanfo
