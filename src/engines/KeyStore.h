#pragma once
// Service keys live in the desktop's key store, one item per provider, never in the settings file.
// Failures are silent: a key that cannot be read looks like no key.

#include <memory>
#include <string>

namespace zanfo {

class KeyStore {
public:
    virtual ~KeyStore() = default;
    KeyStore() = default;
    KeyStore(const KeyStore&) = delete;
    KeyStore& operator=(const KeyStore&) = delete;

    // The key stored for `account` (a provider id), or "" when there is none or it cannot be read.
    virtual std::string read(const std::string& account) = 0;
    // Adds the key for `account`; callers remove the old one first.
    virtual void write(const std::string& account, const std::string& key) = 0;
    // Removes every key stored for `account`.
    virtual void remove(const std::string& account) = 0;
};

// The Secret Service through libsecret: items with service = "com.tandrel.zanfo.key" and
// account = provider id, in the default collection.
class SecretServiceKeyStore final : public KeyStore {
public:
    std::string read(const std::string& account) override;
    void write(const std::string& account, const std::string& key) override;
    void remove(const std::string& account) override;
};

inline constexpr const char* KeyService = "com.tandrel.zanfo.key";

// The process-wide key store: the Secret Service unless another was installed.
KeyStore& keyStore();
void setKeyStore(std::unique_ptr<KeyStore> store);

}  // namespace zanfo
