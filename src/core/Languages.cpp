/*
 * Looks the target language up in the settings store on every call, caching nothing.
 */
#include "core/Languages.h"

#include "core/Settings.h"

namespace zanfo {

std::string targetCode()
{
    return settings().string(keys::Target).value_or(DefaultTarget);
}

}  // namespace zanfo
