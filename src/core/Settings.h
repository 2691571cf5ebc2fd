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
#include <type_traits>
#include <variant>
#include <vector>

class QSettings;

namespace zanfo {

// A dictionary value (the last status feed, say): by name, text, whole numbers, fractions, true or
// false, null, and lists and dictionaries of these to any depth. Whole numbers and fractions stay
// apart: 2 and 2.0 are different values.
struct SettingsValue;
using SettingsList = std::vector<SettingsValue>;
using SettingsDict = std::map<std::string, SettingsValue>;

struct SettingsValue {
    std::variant<std::nullptr_t, std::string, int64_t, double, bool, SettingsList, SettingsDict> value;

    SettingsValue() = default;  // null
    SettingsValue(std::nullptr_t) {}
    SettingsValue(std::string text) : value(std::move(text)) {}
    SettingsValue(const char* text) : value(std::string(text)) {}
    SettingsValue(bool flag) : value(flag) {}
    SettingsValue(double number) : value(number) {}
    template <class Integer>
    requires(std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>) SettingsValue(Integer number)
        : value(static_cast<int64_t>(number))
    {
    }
    SettingsValue(SettingsList list) : value(std::move(list)) {}
    SettingsValue(SettingsDict dict) : value(std::move(dict)) {}

    // The value when it holds a T; nullptr otherwise.
    template <class T> const T* get() const { return std::get_if<T>(&value); }
    bool isNull() const { return std::holds_alternative<std::nullptr_t>(value); }

    bool operator==(const SettingsValue& other) const = default;
};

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
// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config.
std::string userConfigFolder();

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
