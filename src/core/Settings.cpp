/*
 * Keeps settings in an INI file through QSettings and hands out the process-wide store. Each read
 * or write locks the store's mutex and opens a QSettings of its own over the path; a write also
 * syncs before it returns. toVariant() and fromVariant() carry dictionaries between SettingsValue
 * and Qt's variant types, recursing into nested values. settings() creates the default store on
 * first use unless setSettings() has installed another; both reach it through one slot under a
 * second mutex.
 */
#include "core/Settings.h"

#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cstdlib>
#include <filesystem>

namespace zanfo {

namespace {

QString qkey(const std::string& key)
{
    return QString::fromStdString(key);
}

QVariant toVariant(const SettingsValue& v)
{
    return std::visit(
        [](const auto& x) -> QVariant {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                return QVariant::fromValue(nullptr);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return QString::fromStdString(x);
            } else if constexpr (std::is_same_v<T, int64_t>) {
                return QVariant::fromValue<qlonglong>(x);
            } else if constexpr (std::is_same_v<T, SettingsList>) {
                QVariantList list;
                for (const SettingsValue& item : x)
                    list.append(toVariant(item));
                return list;
            } else if constexpr (std::is_same_v<T, SettingsDict>) {
                QVariantMap map;
                for (const auto& [name, item] : x)
                    map.insert(QString::fromStdString(name), toVariant(item));
                return map;
            } else {
                // Only double and bool reach this branch; the other alternatives are handled
                // above.
                return QVariant(x);
            }
        },
        v.value);
}

// Reverses toVariant(), with no value for a type it does not know. Such an entry is left out of a
// dictionary, but inside a list it voids the whole list, since dropping it would shift the items
// after it.
std::optional<SettingsValue> fromVariant(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Nullptr:
        return SettingsValue(nullptr);
    case QMetaType::QString:
        return SettingsValue(v.toString().toStdString());
    case QMetaType::Bool:
        return SettingsValue(v.toBool());
    // These four integer types all end as int64_t. Double has its own case, so that 2.0 does not
    // come back as the whole number 2.
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return SettingsValue(static_cast<int64_t>(v.toLongLong()));
    case QMetaType::Double:
        return SettingsValue(v.toDouble());
    case QMetaType::QVariantList: {
        SettingsList list;
        for (const QVariant& item : v.toList()) {
            auto value = fromVariant(item);
            if (!value)
                return std::nullopt;  // a list keeps its length or is not read at all
            list.push_back(std::move(*value));
        }
        return SettingsValue(std::move(list));
    }
    case QMetaType::QVariantMap: {
        SettingsDict dict;
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (auto value = fromVariant(it.value()))
                dict.emplace(it.key().toStdString(), std::move(*value));
        }
        return SettingsValue(std::move(dict));
    }
    default:
        return std::nullopt;
    }
}

}  // namespace

IniSettingsStore::IniSettingsStore(std::string path) : path_(std::move(path)) {}

// A QSettings object may not be shared between threads (it flushes from its owner thread's events),
// so every call opens its own over the file; Qt keeps the parsed file cached between them.
// A settings path that names something other than a file (a FIFO would block the read forever, a
// folder or device cannot hold settings) counts as unreadable: no values, and writes are dropped.
std::unique_ptr<QSettings> IniSettingsStore::open() const
{
    std::error_code error;
    const auto type = std::filesystem::status(path_, error).type();
    // A missing file passes, so that a first write can create it. status() follows links, so a
    // link to a regular file passes too; when it cannot determine the type, the result is neither
    // of these two and the path is refused.
    if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::regular)
        return nullptr;
    return std::make_unique<QSettings>(QString::fromStdString(path_), QSettings::IniFormat);
}

std::optional<std::string> IniSettingsStore::string(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    // Declared after the lock, so the QSettings object is destroyed before the mutex is released;
    // the other methods keep the same order.
    const auto qs = open();
    if (!qs)
        return std::nullopt;
    const QVariant v = qs->value(qkey(key));
    // INI files keep no types: a whole number stored earlier reads back as its text, which is what a
    // string reader wants. A dictionary is not a string.
    if (!v.isValid() || v.typeId() == QMetaType::QVariantMap)
        return std::nullopt;
    return v.toString().toStdString();
}

std::optional<int64_t> IniSettingsStore::integer(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    const auto qs = open();
    if (!qs)
        return std::nullopt;
    const QVariant v = qs->value(qkey(key));
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    // Parsed from text because that is how a number reads back from the file. " 42 " gives 42,
    // while "4x", "2.5" and an empty value give none.
    const qlonglong n = v.toString().trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return static_cast<int64_t>(n);
}

std::optional<SettingsDict> IniSettingsStore::dictionary(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    const auto qs = open();
    if (!qs)
        return std::nullopt;
    const QVariant v = qs->value(qkey(key));
    // An absent key yields an invalid variant, which fails this test too.
    if (v.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const auto read = fromVariant(v);
    // read holds a value here: fromVariant() returns a SettingsDict for any map, at worst one with
    // no entries.
    return *read->get<SettingsDict>();
}

void IniSettingsStore::setString(const std::string& key, const std::string& value)
{
    std::lock_guard lock(mutex_);
    const auto qs = open();
    if (!qs)
        return;
    qs->setValue(qkey(key), QString::fromStdString(value));
    qs->sync();
}

void IniSettingsStore::setInteger(const std::string& key, int64_t value)
{
    std::lock_guard lock(mutex_);
    const auto qs = open();
    if (!qs)
        return;
    qs->setValue(qkey(key), QVariant::fromValue<qlonglong>(value));
    qs->sync();
}

void IniSettingsStore::setDictionary(const std::string& key, const SettingsDict& value)
{
    // Converted before locking, as this touches no shared state and the mutex is then held only
    // for the file work.
    const QVariant map = toVariant(SettingsValue(value));
    std::lock_guard lock(mutex_);
    const auto qs = open();
    if (!qs)
        return;
    qs->setValue(qkey(key), map);
    qs->sync();
}

void IniSettingsStore::remove(const std::string& key)
{
    std::lock_guard lock(mutex_);
    const auto qs = open();
    if (!qs)
        return;
    // QSettings also removes the keys nested below this one with a slash, and an empty key would
    // clear every setting.
    qs->remove(qkey(key));
    qs->sync();
}

std::string userConfigFolder()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute path counts: "conf" or an empty value falls back to HOME, and without HOME
    // the result is "/.config".
    if (xdg && *xdg == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config";
}

std::string defaultSettingsPath()
{
    return userConfigFolder() + "/zanfo/zanfo.conf";
}

namespace {
// Guards the slot, not the store in it; calls on the store rely on the store's own locking.
std::mutex storeMutex;
std::unique_ptr<SettingsStore>& storeSlot()
{
    // A function-local static is built on first use, so code running during static initialisation
    // can already ask for it.
    static std::unique_ptr<SettingsStore> store;
    return store;
}
}  // namespace

// The reference outlives the lock taken here, so it is valid only until setSettings() replaces the
// store.
SettingsStore& settings()
{
    std::lock_guard lock(storeMutex);
    auto& store = storeSlot();
    if (!store)
        store = std::make_unique<IniSettingsStore>(defaultSettingsPath());
    return *store;
}

// Destroys the store held before, which ends any reference settings() gave out, so install a store
// before others use it. Passing null makes the next settings() call create the default store
// again.
void setSettings(std::unique_ptr<SettingsStore> store)
{
    std::lock_guard lock(storeMutex);
    storeSlot() = std::move(store);
}

}  // namespace zanfo
