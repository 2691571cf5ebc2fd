/*
 * Chooses between the French and English texts by the first entry of Qt's ordered UI language
 * list.
 */
#include "core/UiText.h"

#include <QLocale>
#include <QStringList>

namespace zanfo {

bool isFrenchFor(const std::vector<std::string>& preferredLanguages)
{
    const std::string first = preferredLanguages.empty() ? std::string("en") : preferredLanguages.front();
    return first.starts_with("fr");
}

std::vector<std::string> preferredLanguages()
{
    std::vector<std::string> list;
    for (const QString& id : QLocale::system().uiLanguages())
        list.push_back(id.toStdString());
    return list;
}

bool isFrench()
{
    // Initialized once, even with concurrent first callers; later locale changes have no effect.
    static const bool french = isFrenchFor(preferredLanguages());
    return french;
}

}  // namespace zanfo
