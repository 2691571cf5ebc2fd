/*
 * Passes each translation request on to one of two owned engines, and builds the windowless pair
 * used outside the desktop. In that pair, missing-package notices and online failures share one
 * output stream.
 */
#include "engines/Engines.h"

#include "core/UiText.h"
#include "engines/OwnSettings.h"

#include <ostream>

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
    return OwnSettings::nameOf(OwnSettings::currentProvider());
}

std::unique_ptr<Engines> headlessEngines(std::ostream& err)
{
    auto engines = std::make_unique<Engines>(std::make_shared<HeadlessLanguageDownload>(err));
    // The sink keeps a reference to `err`, so the stream must outlive the returned engines.
    engines->own().setFailureSink([&err](const std::string& cause) {
        err << uiText("Service en ligne : ", "Online service: ") << cause << std::endl;
    });
    return engines;
}

}  // namespace zanfo
