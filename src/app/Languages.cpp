/*
 * Reads the target language code from the settings, or takes DefaultTarget.
 */
#include "app/Languages.h"

#include "app/Settings.h"

namespace zanfo {

std::string targetCode()
{
    return settings().string(keys::Target).value_or(DefaultTarget);
}

}  // namespace zanfo
