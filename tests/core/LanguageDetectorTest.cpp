/*
 * Checks that detectLanguage gives the expected code for short interface texts, returns no value
 * for bare symbols, digits, "OK" or nothing, and still answers when the text holds bytes that are
 * not UTF-8.
 */
#include "core/LanguageDetector.h"

#include <gtest/gtest.h>

namespace zanfo {
namespace {

TEST(LanguageDetector, ShortInterfaceTexts)
{
    struct Case {
        const char* text;
        const char* code;
    } cases[] = {
        {"Save changes before closing", "en"},
        {"Open the settings window to choose a language", "en"},
        {"Enregistrer les modifications", "fr"},
        {"Ouvrir les paramètres de l'application", "fr"},
        {"Einstellungen speichern und schließen", "de"},
        {"Guardar los cambios antes de salir", "es"},
        {"Salva le modifiche prima di uscire", "it"},
        {"Salvar as alterações antes de sair", "pt"},
        {"Wijzigingen opslaan en afsluiten", "nl"},
        {"設定を保存して終了します", "ja"},
        {"保存更改并退出应用程序", "zh"},
    };
    for (const auto& c : cases) {
        const auto detected = detectLanguage(c.text);
        // Stops the test at a text without an answer, since the next line dereferences the
        // optional.
        ASSERT_TRUE(detected.has_value()) << c.text;
        EXPECT_EQ(*detected, c.code) << c.text;
    }
}

TEST(LanguageDetector, NoLanguageInNoiseOrNothing)
{
    for (const char* text : {"", "OK", "12:45 3/4", "→ ★ ✓"})
        EXPECT_EQ(detectLanguage(text), std::nullopt) << text;
}

TEST(LanguageDetector, MalformedUtf8IsHandled)
{
    // The space after \xfe is needed: a hex escape takes in every hex digit that follows, so the
    // "a" of "avant" would become part of it.
    const std::string text = "Enregistrer les modifications \xff\xfe avant de quitter l'application";
    EXPECT_EQ(detectLanguage(text), "fr");
}

}  // namespace
}  // namespace zanfo
