#pragma once
// Everything the chat-completions engine needs to reach the user's own service: the provider table,
// the chosen provider, and per provider a model, a base address (settings file) and a key (key store).
// Every read goes to the stores afresh: a change in the settings window applies to the next request.

#include <array>
#include <string>

namespace zanfo {

struct Provider {
    const char* id;            // stored in "own.provider" and used to name per-provider entries
    const char* name;          // shown in the provider pop-up, the status menu and the progress toast
    const char* baseURL;       // default base address of the service's API
    const char* defaultModel;  // default model identifier
    const char* whereFr;       // where the text goes, spliced into the notice
    const char* whereEn;
    // A model server on this machine: it needs no key, and its notice says where the text stays.
    bool local = false;
    const char* nameFr = nullptr;  // the name in the French interface, when it differs
};

namespace OwnSettings {

// The five providers, in pop-up order. The three named services' addresses are build settings.
extern const std::array<Provider, 5> providers;

// The provider's name in the interface language.
std::string nameOf(const Provider& provider);

inline constexpr const char* DefaultProviderId = "mistral";

// The "own.provider" text as stored (even one naming no row), or "mistral" when absent.
std::string providerId();

// The row whose id equals providerId() exactly; the "mistral" row when none does.
const Provider& currentProvider();

// The current provider's key from the key store, or "" (no key, or any key-store failure). A local
// server needs none: without one, its requests carry no Authorization header.
std::string key();
// Replaces the current provider's key; an empty text removes it. Failures are silent.
void setKey(const std::string& text);

// A stored empty string is a stored value: the provider's default applies only when nothing is stored.
std::string model();
void setModel(const std::string& text);
std::string url();
void setURL(const std::string& text);

// The privacy notice under the service fields, in the interface language.
std::string noticeText();
std::string noticeTextFor(bool french);

}  // namespace OwnSettings
}  // namespace zanfo
