#include "engines/Engines.h"

#include "engines/OwnSettings.h"

namespace zanfo {

Engines::Engines(std::shared_ptr<LanguageDownload> download) : device_(std::move(download)) {}

Translations Engines::ownTranslate(const std::vector<std::string>& texts, const std::string& target) const
{
    return own_.translate(texts, target);
}

Translations Engines::deviceTranslate(const std::vector<std::string>& texts, const std::string& source,
                                      const std::string& target)
{
    return device_.translate(texts, source, target);
}

std::string Engines::providerName()
{
    return OwnSettings::currentProvider().name;
}

std::unique_ptr<Engines> headlessEngines(std::ostream& err)
{
    return std::make_unique<Engines>(std::make_shared<HeadlessLanguageDownload>(err));
}

}  // namespace zanfo
