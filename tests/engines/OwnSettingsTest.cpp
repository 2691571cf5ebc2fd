// Runs under with-services.sh: the keys go to a real Secret Service (gnome-keyring on a private bus).
#include "engines/OwnSettings.h"
#include "core/UiText.h"
#include "engines/KeyStore.h"
#include "engines/ProcessRunner.h"
#include "support/PrivateSession.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace zanfo {
namespace {

// Returns the whole file, or an empty string if it cannot be opened.
std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets its own settings store from `temp`, while the keys go to one keyring that
// outlasts the test. Tests are skipped outside the private session.
class OwnSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::inPrivateSession())
            GTEST_SKIP() << test::NotInPrivateSession;
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, so without this check it would remove entries
        // from a keyring that is not the tests' own.
        if (!test::inPrivateSession())
            return;
        // Covers the accounts these tests write to, including "somewhere", which is no real
        // provider. A test that stores a key under a new account must add it here, or the key will
        // still be there for the next test.
        for (const char* id : {"deepseek", "openai", "mistral", "local", "other", "somewhere"})
            keyStore().remove(id);
    }
    test::TempSettings temp;
};

TEST_F(OwnSettingsTest, ProvidersKeepTheirOrderAndDefaults)
{
    struct Row {
        const char* id;
        const char* name;
        const char* nameFr;
        const char* url;
        const char* model;
        bool local;
    } rows[] = {
        {"deepseek", "DeepSeek", "DeepSeek", "https://api.deepseek.com/v1", "deepseek-chat", false},
        {"openai", "OpenAI", "OpenAI", "https://api.openai.com/v1", "gpt-4o-mini", false},
        {"mistral", "Mistral", "Mistral", "https://api.mistral.ai/v1", "mistral-small-latest", false},
        {"local", "Local server", "Serveur local", "http://127.0.0.1:11434/v1/chat/completions", "", true},
        {"other", "Autre / Other", "Autre / Other", "", "", false},
    };
    // An assertion and not an expectation, because the loop indexes both tables with the same
    // counter.
    ASSERT_EQ(OwnSettings::providers.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        EXPECT_STREQ(OwnSettings::providers[i].id, r.id) << "row " << i;
        // Nothing but the provider is stored, so url() and model() must fall back to the row's
        // defaults. "local" has no default model, and "other" has neither a model nor an address.
        temp.store().setString("own.provider", r.id);
        EXPECT_STREQ(OwnSettings::currentProvider().name, r.name) << r.id;
        // The name shown follows the interface language of the machine running the test, so the
        // expected one is chosen in the same way.
        EXPECT_EQ(OwnSettings::nameOf(OwnSettings::currentProvider()), isFrench() ? r.nameFr : r.name) << r.id;
        EXPECT_EQ(OwnSettings::currentProvider().local, r.local) << r.id;
        EXPECT_EQ(OwnSettings::url(), r.url) << r.id;
        EXPECT_EQ(OwnSettings::model(), r.model) << r.id;
    }
}

TEST_F(OwnSettingsTest, NothingStoredMeansMistral)
{
    EXPECT_EQ(OwnSettings::providerId(), "mistral");
    EXPECT_STREQ(OwnSettings::currentProvider().name, "Mistral");
    EXPECT_EQ(OwnSettings::model(), "mistral-small-latest");
    EXPECT_EQ(OwnSettings::url(), "https://api.mistral.ai/v1");
    EXPECT_EQ(OwnSettings::key(), "");
    // No provider has been stored, yet the key goes to a named account: the default id is used for
    // writing as well as for reading.
    OwnSettings::setKey("mistral-key");
    EXPECT_EQ(keyStore().read("mistral"), "mistral-key") << "the key is read from the account mistral";
}

TEST_F(OwnSettingsTest, StoredEmptyStringsAreValuesAndEachProviderKeepsItsOwn)
{
    temp.store().setString("own.provider", "openai");
    // A default replaces an entry that is absent, not one that is empty. A user who clears the
    // field therefore gets an empty model and not "gpt-4o-mini".
    OwnSettings::setModel("");
    OwnSettings::setURL("");
    EXPECT_EQ(OwnSettings::model(), "") << "a stored empty model is not replaced by the default";
    EXPECT_EQ(OwnSettings::url(), "");
    OwnSettings::setModel(" gpt-x ");
    EXPECT_EQ(OwnSettings::model(), " gpt-x ") << "stored unchanged, not trimmed";

    temp.store().setString("own.provider", "deepseek");
    EXPECT_EQ(OwnSettings::model(), "deepseek-chat") << "another provider keeps its own model";
    // Entries are named after the provider's id, which is why the OpenAI model is still there,
    // spaces included, while DeepSeek is current.
    EXPECT_EQ(temp.store().string("own.model.openai"), " gpt-x ");
}

TEST_F(OwnSettingsTest, AProviderNamingNoRowUsesMistralsRowButItsOwnEntries)
{
    temp.store().setString("own.provider", "somewhere");
    // The row and the id part ways here: the row, with its defaults, falls back to Mistral's,
    // while entries and keys are still looked up under "somewhere".
    EXPECT_STREQ(OwnSettings::currentProvider().id, "mistral");
    EXPECT_EQ(OwnSettings::model(), "mistral-small-latest") << "default from the mistral row";
    temp.store().setString("own.model.somewhere", "m1");
    temp.store().setString("own.url.somewhere", "https://example.invalid/v1");
    EXPECT_EQ(OwnSettings::model(), "m1");
    EXPECT_EQ(OwnSettings::url(), "https://example.invalid/v1");
    OwnSettings::setKey("k-somewhere");
    EXPECT_EQ(keyStore().read("somewhere"), "k-somewhere");
    // The fallback is for reading defaults; writing a key must not touch the account of the
    // provider whose row is borrowed.
    EXPECT_EQ(keyStore().read("mistral"), "");
}

TEST_F(OwnSettingsTest, KeysAreIndependentPerProviderAndAnEmptyTextRemovesOne)
{
    temp.store().setString("own.provider", "openai");
    OwnSettings::setKey("sk-openai");
    temp.store().setString("own.provider", "deepseek");
    // Switching the provider is enough to change which key is read; the OpenAI key is neither
    // shown nor lost.
    EXPECT_EQ(OwnSettings::key(), "");
    OwnSettings::setKey("sk-deepseek");
    OwnSettings::setKey("sk-deepseek-2");
    EXPECT_EQ(OwnSettings::key(), "sk-deepseek-2") << "setKey replaces";
    temp.store().setString("own.provider", "openai");
    EXPECT_EQ(OwnSettings::key(), "sk-openai") << "switching back restores the OpenAI key";

    // An empty text removes the key, unlike an empty model or address, which is kept as a value.
    OwnSettings::setKey("");
    EXPECT_EQ(OwnSettings::key(), "");
    temp.store().setString("own.provider", "deepseek");
    EXPECT_EQ(OwnSettings::key(), "sk-deepseek-2") << "removing one key leaves the others";
}

TEST_F(OwnSettingsTest, KeysLiveInTheSecretServiceNeverInTheSettingsFile)
{
    temp.store().setString("own.provider", "openai");
    OwnSettings::setModel("gpt-4o-mini");
    OwnSettings::setKey("sk-visible-only-in-the-keyring");
    // Searches for the beginning of the key, so a shortened copy in the file would be found as
    // well.
    EXPECT_EQ(fileText(temp.store().path()).find("sk-visible"), std::string::npos);

    // The item layout lets the desktop's own tools find the key.
    const Result<std::string> found =
        runProgram({"secret-tool", "lookup", "service", "com.tandrel.zanfo.key", "account", "openai"}, {});
    // The lookup names the service and the account. Both are how other programs find the item, so
    // changing either would orphan the keys users have already stored.
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(*found, "sk-visible-only-in-the-keyring");
}

TEST_F(OwnSettingsTest, NoticeSplicesWhereTheTextGoes)
{
    struct Case {
        const char* provider;
        // Passed in explicitly, so both languages are tested whatever the interface language is.
        bool french;
        const char* notice;
        const char* url = nullptr;  // stored for the provider; nothing stored when null
    } cases[] = {
        {"openai", true,
         "Avec ta clé, le texte lu à l'écran est envoyé aux États-Unis. Tu paies ce service directement. "
         "L'image n'est pas envoyée."},
        {"other", false,
         "With your key, the text read on screen is sent to the service you enter. You pay that service directly. "
         "The picture is not sent."},
        {"mistral", false,
         "With your key, the text read on screen is sent to Mistral, a French company. You pay that service "
         "directly. The picture is not sent."},
        {"nowhere", true,
         "Avec ta clé, le texte lu à l'écran est envoyé chez Mistral, société française. Tu paies ce service "
         "directement. L'image n'est pas envoyée."},
        // A local server's text stays on this machine, as long as its address names this machine.
        {"local", false,
         "The text read on screen stays on this machine: it goes to the local server at the address above. "
         "The picture is not sent."},
        {"local", true,
         "Le texte lu à l'écran reste sur cette machine : il va au serveur local à l'adresse ci-dessus. "
         "L'image n'est pas envoyée.",
         " http://localhost:8080/v1 "},
        {"local", false, "The text read on screen is sent to the server at the address above. The picture is not sent.",
         "https://models.example.com/v1"},
        {"local", true, "Le texte lu à l'écran est envoyé au serveur à l'adresse ci-dessus. L'image n'est pas envoyée.",
         "http://127.0.0.1.example.com/v1"},
    };
    // The cases share one store, so an address set by one stays for the next with the same
    // provider. The "local" case without an address must therefore come before those that set one,
    // or it would not see the default.
    for (const Case& c : cases) {
        temp.store().setString("own.provider", c.provider);
        if (c.url)
            OwnSettings::setURL(c.url);
        EXPECT_EQ(OwnSettings::noticeTextFor(c.french), c.notice) << c.provider << (c.french ? " fr" : " en");
    }
}

}  // namespace
}  // namespace zanfo
