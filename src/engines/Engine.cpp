/*
 * Resolves the stored engine choice, with an unset or unrecognised value falling back to offline.
 */
#include "engines/Engine.h"

#include "core/Settings.h"

namespace zanfo {

std::string engineFor(const std::optional<std::string>& setting)
{
    return setting == EngineOwn ? EngineOwn : EngineDevice;
}

std::string currentEngine()
{
    return engineFor(settings().string(keys::Engine));
}

}  // namespace zanfo
