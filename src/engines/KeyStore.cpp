#include "engines/KeyStore.h"

#include <libsecret/secret.h>

#include <mutex>

namespace zanfo {

namespace {

// Items are matched on service and account alone, so a key stored with `secret-tool` is found too.
const SecretSchema* keySchema()
{
    static const SecretSchema schema = {
        KeyService,
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

std::mutex storeMutex;
std::unique_ptr<KeyStore> installedStore;

}  // namespace

std::string SecretServiceKeyStore::read(const std::string& account)
{
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(keySchema(), nullptr, &error, "service", KeyService, "account",
                                                account.c_str(), nullptr);
    if (error)
        g_error_free(error);
    if (!secret)
        return {};
    std::string key;
    if (g_utf8_validate(secret, -1, nullptr))
        key = secret;
    secret_password_free(secret);  // wipes the copy libsecret made
    return key;
}

void SecretServiceKeyStore::write(const std::string& account, const std::string& key)
{
    // The Secret Service requires a label; it names the item in keyring browsers.
    const std::string label = "Zanfo key (" + account + ")";
    GError* error = nullptr;
    secret_password_store_sync(keySchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), key.c_str(), nullptr, &error,
                               "service", KeyService, "account", account.c_str(), nullptr);
    if (error)
        g_error_free(error);
}

void SecretServiceKeyStore::remove(const std::string& account)
{
    GError* error = nullptr;
    secret_password_clear_sync(keySchema(), nullptr, &error, "service", KeyService, "account", account.c_str(),
                               nullptr);
    if (error)
        g_error_free(error);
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
