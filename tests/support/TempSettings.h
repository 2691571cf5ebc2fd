#pragma once
// Installs a fresh settings file in a temporary folder as the process-wide store for one test.

#include "core/Settings.h"

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace zanfo::test {

class TempSettings {
public:
    TempSettings()
    {
        char pattern[] = "/tmp/zanfo-settings-XXXXXX";
        dir_ = mkdtemp(pattern);
        auto store = std::make_unique<IniSettingsStore>(dir_ + "/zanfo/zanfo.conf");
        store_ = store.get();
        setSettings(std::move(store));
    }
    ~TempSettings()
    {
        setSettings(nullptr);
        std::filesystem::remove_all(dir_);
    }
    TempSettings(const TempSettings&) = delete;
    TempSettings& operator=(const TempSettings&) = delete;

    IniSettingsStore& store() { return *store_; }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    IniSettingsStore* store_ = nullptr;
};

}  // namespace zanfo::test
