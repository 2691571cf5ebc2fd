#pragma once
// Every text Zanfo shows exists in French and English; the form is chosen once per process from the
// user's first preferred language.

#include <string>
#include <vector>

namespace zanfo {

// True when the first preferred language identifier begins with "fr" (plain, case-sensitive prefix
// test, so "fr_FR" and "fr-CA" count and "FR" does not). An empty list counts as "en".
bool isFrenchFor(const std::vector<std::string>& preferredLanguages);

// The user's preferred languages (from LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
std::vector<std::string> preferredLanguages();

// isFrenchFor(preferredLanguages()), computed on the first call and fixed for the process.
bool isFrench();

inline const char* uiText(const char* french, const char* english)
{
    return isFrench() ? french : english;
}

}  // namespace zanfo
