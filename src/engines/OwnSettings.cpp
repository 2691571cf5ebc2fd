/*
 * Finds the chosen provider's model, address and key, and words the privacy notice to match. The
 * functions for these three values name their entries with providerId(), so a change of the stored
 * id switches them together and leaves the other providers' entries in place. Where no model or
 * address is stored, the row from currentProvider() supplies it.
 */
#include "engines/OwnSettings.h"

#include "core/Loopback.h"
#include "core/Settings.h"
#include "core/UiText.h"
#include "engines/KeyStore.h"

#include <QString>

namespace zanfo::OwnSettings {

// Keep the "mistral" row at index 2: currentProvider() falls back to it by position. The where
// texts carry their own preposition, because noticeTextFor() puts them straight after "est envoyé
// " and "is sent ".
const std::array<Provider, 5> providers{{
    {"deepseek", "DeepSeek", ZANFO_DEEPSEEK_URL, "deepseek-chat", "en Chine", "in China"},
    {"openai", "OpenAI", ZANFO_OPENAI_URL, "gpt-4o-mini", "aux États-Unis", "in the United States"},
    {"mistral", "Mistral", ZANFO_MISTRAL_URL, "mistral-small-latest", "chez Mistral, société française",
     "to Mistral, a French company"},
    // The port the common local model runners listen on; which model the user has installed, only the
    // user knows.
    {"local", "Local server", "http://127.0.0.1:11434/v1/chat/completions", "", "au serveur local",
     "to the local server", true, "Serveur local"},
    {"other", "Autre / Other", "", "", "chez le service que tu indiques", "to the service you enter"},
}};

std::string nameOf(const Provider& provider)
{
    return isFrench() && provider.nameFr ? provider.nameFr : provider.name;
}

std::string providerId()
{
    return settings().string(keys::OwnProvider).value_or(DefaultProviderId);
}

const Provider& currentProvider()
{
    const std::string id = providerId();
    for (const Provider& p : providers)
        if (id == p.id)
            return p;
    // With an unknown stored id such as "foo", the defaults come from this row, while model(),
    // url() and key() still look for entries under "foo".
    return providers[2];
}

std::string key()
{
    return keyStore().read(providerId());
}

void setKey(const std::string& text)
{
    const std::string account = providerId();
    // Removing comes first, so an empty text needs no case of its own: the old key goes and
    // nothing is written.
    keyStore().remove(account);
    if (!text.empty())
        keyStore().write(account, text);
}

std::string model()
{
    // The "local" and "other" rows default to "", which isReady() counts as no model until the
    // user enters one.
    return settings().string(keys::OwnModelPrefix + providerId()).value_or(currentProvider().defaultModel);
}

void setModel(const std::string& text)
{
    settings().setString(keys::OwnModelPrefix + providerId(), text);
}

std::string url()
{
    return settings().string(keys::OwnUrlPrefix + providerId()).value_or(currentProvider().baseURL);
}

void setURL(const std::string& text)
{
    settings().setString(keys::OwnUrlPrefix + providerId(), text);
}

namespace {

// A local server's notice says where the text goes: it stays on this machine only while the address
// names this machine.
std::string localNoticeFor(bool french)
{
    const QString address = QString::fromStdString(url()).trimmed();
    // The address decides, not the provider's local flag: a "local" provider pointed at another
    // host gets the wording that says the text is sent.
    if (isOnThisMachine(address.toStdString()))
        return french ? "Le texte lu à l'écran reste sur cette machine : il va au serveur local à l'adresse "
                        "ci-dessus. L'image n'est pas envoyée."
                      : "The text read on screen stays on this machine: it goes to the local server at the "
                        "address above. The picture is not sent.";
    return french ? "Le texte lu à l'écran est envoyé au serveur à l'adresse ci-dessus. L'image n'est pas envoyée."
                  : "The text read on screen is sent to the server at the address above. The picture is not sent.";
}

}  // namespace

std::string noticeTextFor(bool french)
{
    const Provider& p = currentProvider();
    // Handled apart because the general notice speaks of a key and of paying the service.
    if (p.local)
        return localNoticeFor(french);
    const std::string fr = std::string("Avec ta clé, le texte lu à l'écran est envoyé ") + p.whereFr +
                           ". Tu paies ce service directement. L'image n'est pas envoyée.";
    const std::string en = std::string("With your key, the text read on screen is sent ") + p.whereEn +
                           ". You pay that service directly. The picture is not sent.";
    return french ? fr : en;
}

std::string noticeText()
{
    return noticeTextFor(isFrench());
}

}  // namespace zanfo::OwnSettings
