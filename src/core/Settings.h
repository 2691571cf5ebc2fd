#pragma once
// The user's settings: strings, integers and dictionaries by key. An absent key is not an empty
// string: readers get no value and apply their own default.
//
// The desktop program and `zanfo translate` share one process-wide store, an INI file at
// $XDG_CONFIG_HOME/zanfo/zanfo.conf (~/.config when the variable is unset). Every write goes to the
// file at once; nothing is kept in memory between reads.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

class QSettings;

namespace zanfo {

// A dictionary value (the last status feed, say): text, whole numbers and fractions by name.
using SettingsValue = std::variant<std::string, int64_t, double, bool>;
using SettingsDict = std::map<std::string, SettingsValue>;

class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    virtual std::optional<std::string> string(const std::string& key) const = 0;
    virtual std::optional<int64_t> integer(const std::string& key) const = 0;
    virtual std::optional<SettingsDict> dictionary(const std::string& key) const = 0;

    virtual void setString(const std::string& key, const std::string& value) = 0;
    virtual void setInteger(const std::string& key, int64_t value) = 0;
    virtual void setDictionary(const std::string& key, const SettingsDict& value) = 0;
    virtual void remove(const std::string& key) = 0;
};

// The INI file store; safe to use from the request's thread and the main thread at once.
class IniSettingsStore final : public SettingsStore {
public:
    explicit IniSettingsStore(std::string path);

    std::optional<std::string> string(const std::string& key) const override;
    std::optional<int64_t> integer(const std::string& key) const override;
    std::optional<SettingsDict> dictionary(const std::string& key) const override;

    void setString(const std::string& key, const std::string& value) override;
    void setInteger(const std::string& key, int64_t value) override;
    void setDictionary(const std::string& key, const SettingsDict& value) override;
    void remove(const std::string& key) override;

    const std::string& path() const { return path_; }

private:
    std::unique_ptr<QSettings> open() const;

    std::string path_;
    mutable std::mutex mutex_;
};

// $XDG_CONFIG_HOME/zanfo/zanfo.conf, or ~/.config/zanfo/zanfo.conf.
std::string defaultSettingsPath();

// The process-wide store: the INI file at defaultSettingsPath() unless another was installed.
SettingsStore& settings();
void setSettings(std::unique_ptr<SettingsStore> store);

// Setting keys shared by several modules.
namespace keys {
inline constexpr const char* Target = "target";
inline constexpr const char* Engine = "engine";
inline constexpr const char* OwnProvider = "own.provider";
inline constexpr const char* OwnModelPrefix = "own.model.";
inline constexpr const char* OwnUrlPrefix = "own.url.";
inline constexpr const char* ShortcutKey = "sc_key";
inline constexpr const char* ShortcutModifiers = "sc_mod";
inline constexpr const char* ShortcutLabel = "sc_label";
inline constexpr const char* RemoteStatus = "vum.remote.status";
inline constexpr const char* RemoteSkipped = "vum.remote.skipped";
}  // namespace keys

}  // namespace zanfo
