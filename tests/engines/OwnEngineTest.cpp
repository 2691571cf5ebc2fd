// Runs under with-services.sh: a real HTTPS server on 127.0.0.1 with a test authority, the same server
// in plain HTTP standing for a model server on this machine, and the keys in a real Secret Service.
#include "engines/OwnEngine.h"
#include "core/HttpClient.h"
#include "engines/KeyStore.h"
#include "engines/OwnSettings.h"
#include "support/PrivateSession.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace zanfo {
namespace {

using nlohmann::json;

// The scripted server of with-services.sh: /<case>/... answers from <case>.answer and records the
// request in <case>.request.
class ScriptedServer {
public:
    // Takes the three variables together or not at all: if one is missing the members stay empty
    // and running() is false.
    ScriptedServer()
    {
        const char* port = std::getenv("ZANFO_TEST_HTTPS_PORT");
        const char* plainPort = std::getenv("ZANFO_TEST_HTTP_PORT");
        const char* dir = std::getenv("ZANFO_TEST_HTTPS_DIR");
        if (port && plainPort && dir) {
            port_ = port;
            plainPort_ = plainPort;
            dir_ = dir;
        }
    }
    // The directory stands for all three values, because the constructor sets them together.
    bool running() const { return !dir_.empty(); }
    std::string base(const std::string& name) const { return "https://127.0.0.1:" + port_ + "/" + name + "/v1"; }
    // The plain HTTP server's address for the case, through `host` (which must lead to 127.0.0.1).
    std::string plainBase(const std::string& name, const std::string& host = "127.0.0.1") const
    {
        return "http://" + host + ":" + plainPort_ + "/" + name + "/v1";
    }
    // The plain HTTP server as a proxy: whatever goes through it is recorded under its case.
    std::string asProxy() const { return "http://127.0.0.1:" + plainPort_; }

    // The body travels as a JSON string, so it can be anything, including text that is not JSON.
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // request can be made.
    void answer(const std::string& name, int status, const std::string& body) const
    {
        std::ofstream(dir_ + "/" + name + ".answer") << json{{"status", status}, {"body", body}}.dump();
    }
    // An answer whose first choice's content is `content`.
    void answerContent(const std::string& name, const std::string& content, int status = 200) const
    {
        // In nlohmann's brace syntax a list of pairs that start with a string becomes an object;
        // the extra pair of braces after "choices" wraps that object in an array of one.
        json body = {{"id", "x"},
                     {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}}}}};
        answer(name, status, body.dump());
    }
    // Gives the request recorded for the case, or nullopt if there is no such file. Tests rely on
    // nullopt as the sign that nothing reached the server, so a case name must not have been
    // requested earlier.
    std::optional<json> request(const std::string& name) const
    {
        std::ifstream in(dir_ + "/" + name + ".request");
        if (!in)
            return std::nullopt;
        std::stringstream s;
        s << in.rdbuf();
        return json::parse(s.str());
    }

private:
    std::string port_, plainPort_, dir_;
};

// Sets an environment variable, or unsets it (nullptr), for one scope.
class ScopedEnv {
public:
    // Keeps `name` as a pointer, so it must outlive the object; the callers pass literals.
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        // Copied into a string, because the pointer from getenv may stop being valid once setenv
        // changes the variable.
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // A variable that was absent before is unset again and not left as an empty string, which
    // programs can treat differently.
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
    // A copy would restore the variable a second time, possibly over a later value.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Every request for http goes to `proxy`, whatever the host: nothing exempt.
struct ProxyForHttp {
    explicit ProxyForHttp(const std::string& proxy)
        : lower("http_proxy", proxy.c_str()), upper("HTTP_PROXY", proxy.c_str())
    {
    }
    // Both spellings are set because programs differ in which they read; libcurl takes the
    // lower-case one for plain http.
    ScopedEnv lower, upper;
    ScopedEnv noProxy{"no_proxy", nullptr}, noProxyUpper{"NO_PROXY", nullptr};
};

// Gives each test fresh settings with provider "other", a model and a key, and the means to script
// an answer, translate, and read back both the request and the failure's cause. The settings are
// temporary, but keys go to a keyring shared by the tests, so TearDown removes them.
class OwnEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::inPrivateSession())
            GTEST_SKIP() << test::NotInPrivateSession;
        if (!server.running())
            GTEST_SKIP() << "run through with-services.sh";
        // Comes first, because the model and the key are stored for whichever provider is current.
        temp.store().setString("own.provider", "other");
        OwnSettings::setModel("test-model");
        OwnSettings::setKey("sk-test-key");
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp skipped the test, so the check is repeated to keep these
        // removals away from a keyring outside the private session.
        if (test::inPrivateSession()) {
            keyStore().remove("other");
            keyStore().remove("local");
        }
    }

    // Points the engine at the server's case `name` and translates.
    Translations translateAt(const std::string& name, const std::vector<std::string>& texts,
                             const std::string& target = "fr")
    {
        // Puts the case name in the address, so the answer scripted under `name` is the one that
        // comes back.
        OwnSettings::setURL(server.base(name));
        return engine().translate(texts, target);
    }

    // An engine that keeps the cause of its last failure in `cause`.
    OwnEngine engine()
    {
        // Cleared for each engine, so an empty `cause` after a translation means that this one
        // reported no failure.
        cause.clear();
        OwnEngine own;
        // The sink holds a pointer to the fixture, so the engine must not be used after the test
        // ends.
        own.setFailureSink([this](const std::string& why) { cause = why; });
        return own;
    }

    std::string cause;
    ScriptedServer server;
    test::TempSettings temp;
};

TEST_F(OwnEngineTest, SendsOneRequestWithExactlyModelAndMessages)
{
    const std::vector<std::string> texts = {
        "Say \"hi\"", "C:\\path\\to\\file", "two\nlines", "日本語のテキスト", "Ünïcödé — ok", "", "{\"role\":\"x\"}",
    };
    // The server echoes the texts as their own translation, so comparing the result with `texts`
    // covers both encoding the request and decoding the answer.
    server.answerContent("shape", json(texts).dump());
    const Translations result = translateAt("shape", texts);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, texts) << "the list comes back unchanged, empty entries included";

    const auto sent = server.request("shape");
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ((*sent)["method"], "POST");
    EXPECT_EQ((*sent)["path"], "/shape/v1/chat/completions");
    EXPECT_EQ((*sent)["headers"]["Content-Type"], "application/json");
    EXPECT_EQ((*sent)["headers"]["Authorization"], "Bearer sk-test-key");

    const json body = json::parse((*sent)["body"].get<std::string>());
    ASSERT_TRUE(body.is_object());
    // Two fields and no more: an added option such as a temperature would fail here.
    EXPECT_EQ(body.size(), 2u) << body.dump();
    EXPECT_EQ(body["model"], "test-model");
    ASSERT_EQ(body["messages"].size(), 2u);
    // The extra parentheses keep the preprocessor from splitting the braces at their commas into
    // several macro arguments.
    EXPECT_EQ(body["messages"][0], (json{{"role", "system"}, {"content", own::systemPrompt("fr")}}));
    EXPECT_EQ(body["messages"][1].size(), 2u);
    EXPECT_EQ(body["messages"][1]["role"], "user");
    const std::string userContent = body["messages"][1]["content"];
    // Compares the raw string, so even a space after a comma would fail. The check after it parses
    // the same string to show that the texts survive.
    EXPECT_EQ(userContent, json(texts).dump()) << "a compact JSON array of the texts";
    EXPECT_EQ(json::parse(userContent).get<std::vector<std::string>>(), texts)
        << "quotes, backslashes, line breaks and non-Latin texts arrive intact";
}

TEST_F(OwnEngineTest, ReadsOnlyAStatus200AnswerHoldingAListOfAsManyStrings)
{
    const std::vector<std::string> two = {"Open", "Close"};
    const std::vector<std::string> translated = {"Ouvrir", "Fermer"};
    struct Case {
        const char* name;
        int status;
        // Empty means the well-formed answer holding `translated`, so that such cases differ in
        // their status alone; otherwise it is sent as it stands.
        std::string body;
        bool translates;
    } cases[] = {
        {"ok", 200, "", true},
        {"status201", 201, "", false},
        {"status401", 401, "", false},
        {"status429", 429, "", false},
        {"status500", 500, "", false},
        {"prose-and-fence", 200,
         json{{"choices", {{{"message", {{"content", "Here you go:\n```json\n[\"Ouvrir\", \"Fermer\"]\n```"}}}}}}}
             .dump(),
         true},
        {"short-array", 200, json{{"choices", {{{"message", {{"content", "[\"Ouvrir\"]"}}}}}}}.dump(), false},
        {"long-array", 200, json{{"choices", {{{"message", {{"content", "[\"a\",\"b\",\"c\"]"}}}}}}}.dump(), false},
        {"array-of-arrays", 200,
         json{{"choices", {{{"message", {{"content", "[[\"Ouvrir\"],[\"Fermer\"]]"}}}}}}}.dump(), false},
        {"close-before-open", 200, json{{"choices", {{{"message", {{"content", "] no [ array"}}}}}}}.dump(), false},
        {"no-brackets", 200, json{{"choices", {{{"message", {{"content", "Ouvrir, Fermer"}}}}}}}.dump(), false},
        {"empty-choices", 200, R"({"choices": []})", false},
        {"choice-not-object", 200, R"({"choices": [{"message": {"content": "[\"a\",\"b\"]"}}, 3]})", false},
        {"content-not-string", 200, R"({"choices": [{"message": {"content": ["a", "b"]}}]})", false},
        {"message-missing", 200, R"({"choices": [{"text": "[\"a\",\"b\"]"}]})", false},
        {"not-json", 200, "<html>busy</html>", false},
        {"body-is-array", 200, R"(["Ouvrir", "Fermer"])", false},
        {"mixed-items", 200, json{{"choices", {{{"message", {{"content", "[\"Ouvrir\", 2]"}}}}}}}.dump(), false},
    };
    // The list may be surrounded by prose and a code fence, but it must hold two strings. A wrong
    // count, nested lists, a number among the items, or a "]" before the "[" all give no result,
    // and so does a choices array with one entry that is not an object.
    for (const Case& c : cases) {
        if (c.body.empty())
            server.answerContent(c.name, json(translated).dump(), c.status);
        else
            server.answer(c.name, c.status, c.body);
        const Translations result = translateAt(c.name, two);
        // Checked for failing cases too: it shows that the failure came from reading the answer
        // and not from a refusal to send.
        EXPECT_TRUE(server.request(c.name).has_value()) << c.name << ": the service was asked";
        if (c.translates) {
            ASSERT_TRUE(result.has_value()) << c.name;
            EXPECT_EQ(*result, translated) << c.name;
            EXPECT_EQ(cause, "") << c.name;
        } else {
            EXPECT_FALSE(result.has_value()) << c.name;
            // For example, status429 expects "HTTP status 429", while short-array, sent with 200,
            // expects the message about the list, where 2 is the number of texts asked for.
            const std::string expected =
                c.status != 200 ? "HTTP status " + std::to_string(c.status) : "holds no list of 2 translations";
            EXPECT_NE(cause.find(expected), std::string::npos) << c.name << ": " << cause;
            EXPECT_EQ(cause.find("sk-test-key"), std::string::npos) << c.name << ": never the key";
        }
    }
}

TEST_F(OwnEngineTest, SendsNothingUnlessReady)
{
    struct Case {
        const char* name;
        const char* url;  // %s: the server's base address without its scheme
        const char* key;
        const char* model;
        // Kept apart from the outcome because isReady() does not look inside the key: the one with
        // a line break counts as ready, and translate() is what refuses it.
        bool ready;
        const char* cause;
    } cases[] = {
        {"no-key", "https://%s", "", "test-model", false, "no key is stored for Autre / Other"},
        {"capital-scheme", "HTTPS://%s", "sk-test-key", "test-model", false, "does not begin with https://"},
        {"leading-space", " https://%s", "sk-test-key", "test-model", false, "does not begin with https://"},
        {"empty-model", "https://%s", "sk-test-key", "", false, "no model is set"},
        {"key-with-line-break", "https://%s", "sk-test\r\nX-Injected: 1", "test-model", true,
         "the key holds control characters"},
    };
    for (const Case& c : cases) {
        // A valid answer is waiting in every case, so a failed translation cannot be put down to
        // the server having none.
        server.answerContent(c.name, "[\"x\"]");
        std::string url = c.url;
        url.replace(url.find("%s"), 2, server.base(c.name).substr(std::string("https://").size()));
        OwnSettings::setURL(url);
        // Set afresh in each round, since an earlier case may have removed the key or emptied the
        // model.
        OwnSettings::setKey(c.key);
        OwnSettings::setModel(c.model);
        EXPECT_EQ(OwnEngine::isReady(), c.ready) << c.name;
        EXPECT_FALSE(engine().translate({"x"}, "fr").has_value()) << c.name;
        EXPECT_NE(cause.find(c.cause), std::string::npos) << c.name << ": " << cause;
        EXPECT_FALSE(server.request(c.name).has_value()) << c.name << ": nothing reached the service";
    }

    // The last case left a key with a line break; with that still stored, the key would be refused
    // and the text never be the cause.
    OwnSettings::setKey("sk-test-key");
    OwnSettings::setModel("test-model");
    server.answerContent("not-utf8", "[\"x\"]");
    OwnSettings::setURL(server.base("not-utf8"));
    ASSERT_TRUE(OwnEngine::isReady());
    // The byte E9 is é in Latin-1, but in UTF-8 it opens a three-byte sequence, and here the
    // string ends right after it.
    EXPECT_FALSE(engine().translate({"caf\xe9"}, "fr").has_value()) << "a text that is not UTF-8";
    EXPECT_EQ(cause, "a text is not valid UTF-8");
    EXPECT_FALSE(server.request("not-utf8").has_value());
}

TEST_F(OwnEngineTest, ALocalServerAnswersOverPlainHttpWithoutAKey)
{
    // SetUp stored its key under "other", so switching the provider leaves key() empty, as the
    // loop asserts.
    temp.store().setString("own.provider", "local");
    OwnSettings::setModel("local-model");
    // A proxy would take the text off this machine: requests to it go straight to the server.
    ProxyForHttp proxy("http://127.0.0.1:9");
    // The address may be a base or the full endpoint, and this machine may be named by number, by
    // localhost or by an IPv4-mapped IPv6 address.
    struct Case {
        const char* name;
        std::string url;
    } cases[] = {
        {"local-base", server.plainBase("local-base")},
        {"local-endpoint", server.plainBase("local-endpoint") + "/chat/completions"},
        {"local-name", server.plainBase("local-name", "localhost")},
        {"local-ipv6-mapped", server.plainBase("local-ipv6-mapped", "[::ffff:127.0.0.1]")},
    };
    for (const Case& c : cases) {
        server.answerContent(c.name, "[\"Bonjour\"]");
        OwnSettings::setURL(c.url);
        ASSERT_EQ(OwnSettings::key(), "");
        EXPECT_TRUE(OwnEngine::isReady()) << c.name << ": no key needed";
        const Translations result = engine().translate({"Hello"}, "fr");
        ASSERT_TRUE(result.has_value()) << c.name << ": " << cause;
        EXPECT_EQ(*result, std::vector<std::string>{"Bonjour"});
        const auto sent = server.request(c.name);
        ASSERT_TRUE(sent.has_value()) << c.name;
        // The same path shape is expected for both forms of address: "/chat/completions" is added
        // to local-base and not added a second time to local-endpoint.
        EXPECT_EQ((*sent)["path"], "/" + std::string(c.name) + "/v1/chat/completions") << c.name;
        EXPECT_FALSE((*sent)["headers"].contains("Authorization")) << c.name << ": an empty key sends none";
        EXPECT_EQ(json::parse((*sent)["body"].get<std::string>())["model"], "local-model") << c.name;
    }

    // A server that asks for a key gets the one stored for it.
    OwnSettings::setKey("local-key");
    server.answerContent("local-keyed", "[\"Bonjour\"]");
    OwnSettings::setURL(server.plainBase("local-keyed"));
    ASSERT_TRUE(engine().translate({"Hello"}, "fr").has_value()) << cause;
    EXPECT_EQ(server.request("local-keyed").value()["headers"]["Authorization"], "Bearer local-key");
}

TEST_F(OwnEngineTest, PlainHttpElsewhereIsRefusedBeforeAnyConnection)
{
    // Any request that left for these addresses would go through this proxy, which records it: the
    // refusal must come before the connection, not from a failed one.
    ProxyForHttp proxy(server.asProxy());
    // getenv cannot give null here, because SetUp skips the test when this variable is missing.
    const std::string port = ":" + std::string(std::getenv("ZANFO_TEST_HTTP_PORT"));
    struct Case {
        const char* name;
        const char* host;
    } cases[] = {
        {"elsewhere", "192.0.2.1"},
        {"loopback-prefix", "127.0.0.1.example.com"},
        {"loopback-user", "127.0.0.1@192.0.2.1"},
        {"loopback-user-and-port", "127.0.0.1:80@192.0.2.1"},
        {"localhost-prefix", "localhost.example.com"},
        {"mapped-elsewhere", "[::ffff:192.0.2.1]"},
        {"any-address", "0.0.0.0"},
        {"public-ipv6", "[2001:db8::1]"},
    };
    for (const Case& c : cases) {
        // Choosing the local provider does not relax the rule: both must refuse, and for the same
        // reason.
        for (const char* provider : {"local", "other"}) {
            temp.store().setString("own.provider", provider);
            // Key and model are stored per provider, so they are set after the switch. With both
            // present, the address is the one thing left to refuse.
            OwnSettings::setKey("sk-test-key");
            OwnSettings::setModel("test-model");
            server.answerContent(c.name, "[\"x\"]");
            const std::string url = std::string("http://") + c.host + port + "/" + c.name + "/v1";
            OwnSettings::setURL(url);
            EXPECT_FALSE(OwnEngine::isReady()) << c.name << " " << provider;
            EXPECT_FALSE(engine().translate({"x"}, "fr").has_value()) << c.name << " " << provider;
            EXPECT_NE(cause.find("plain http:// is only for this machine"), std::string::npos)
                << c.name << " " << provider << ": " << cause;
        }
        // The client itself speaks plain HTTP to nobody else, whoever calls it.
        HttpRequest request;
        // Calls the client directly with a finished endpoint, past the engine's own check, so the
        // client has to refuse by itself.
        request.url = std::string("http://") + c.host + port + "/" + c.name + "/v1/chat/completions";
        request.body = "{}";
        request.timeout = std::chrono::seconds(5);
        EXPECT_FALSE(CurlHttpClient().post(request)) << c.name;
        // Covers both providers and the direct call at once, since all three addresses carry the
        // same case name.
        EXPECT_FALSE(server.request(c.name).has_value()) << c.name << ": nothing was sent";
    }
    temp.store().setString("own.provider", "local");
    // The host is this machine, and the loop has left a key and a model for "local", so the
    // upper-case scheme is what makes it not ready.
    OwnSettings::setURL("HTTP://127.0.0.1" + port + "/v1");
    EXPECT_FALSE(OwnEngine::isReady()) << "the scheme is written exactly, as https:// is";
}

TEST_F(OwnEngineTest, TrailingSlashesAndSpacesReachTheSameEndpoint)
{
    for (const char* tail : {"/", "///", "  ", "/ / ", " /"}) {
        const std::string name = "trail" + std::to_string(std::string(tail).size()) + (tail[0] == ' ' ? "s" : "x");
        server.answerContent(name, "[\"Bonjour\"]");
        // Slashes and spaces are removed in any mixture before the path is added: ".../v1/ / "
        // leads to ".../v1/chat/completions", just as ".../v1" does.
        OwnSettings::setURL(server.base(name) + tail);
        const Translations result = OwnEngine().translate({"Hello"}, "fr");
        ASSERT_TRUE(result.has_value()) << "'" << tail << "'";
        EXPECT_EQ(server.request(name).value()["path"], "/" + name + "/v1/chat/completions") << "'" << tail << "'";
    }
}

TEST_F(OwnEngineTest, TrustsOnlyTheAuthorityItIsGiven)
{
    const char* other = std::getenv("ZANFO_TEST_OTHER_CA");
    // Stops here if the variable is missing, before a null pointer could reach setenv.
    ASSERT_NE(other, nullptr);
    // A copy, because the setenv below may invalidate what getenv returned.
    const std::string trusted = std::getenv("SSL_CERT_FILE");
    server.answerContent("untrusted", "[\"Bonjour\"]");
    setenv("SSL_CERT_FILE", other, 1);
    const Translations result = translateAt("untrusted", {"Hello"});
    // Restored before the checks, so that later tests in this process trust the test server again
    // whatever the outcome.
    setenv("SSL_CERT_FILE", trusted.c_str(), 1);
    EXPECT_FALSE(result.has_value());
    EXPECT_FALSE(server.request("untrusted").has_value()) << "the TLS handshake failed before any request";
}

TEST(OwnPrompt, NamesTheTargetLanguageBetweenItsTwoFixedPieces)
{
    // A target without a known name is used as its own name, so an empty one leaves just the two
    // fixed pieces joined: 252 + 154 = 406 bytes. Changing the wording of either piece means
    // changing these sizes.
    const std::string pieces = own::systemPrompt("");
    EXPECT_EQ(pieces.size(), 252u + 154u);
    const std::string head = pieces.substr(0, 252);
    const std::string tail = pieces.substr(252);
    EXPECT_TRUE(head.ends_with("each item translated to ")) << head;
    EXPECT_TRUE(tail.starts_with(": faithful meaning")) << tail;
    EXPECT_TRUE(tail.ends_with("No commentary, no code fence.")) << tail;

    struct Case {
        const char* target;
        const char* name;
    } cases[] = {
        {"fr", "French"}, {"zh-Hans", "Simplified Chinese"}, {"ja", "Japanese"}, {"xx-YY", "xx-YY"}, {"FR", "FR"}};
    // Unknown codes such as "xx-YY" appear as they are, and "FR" does too, so the lookup is
    // case-sensitive.
    for (const Case& c : cases)
        EXPECT_EQ(own::systemPrompt(c.target), head + c.name + tail) << c.target;
}

}  // namespace
}  // namespace zanfo
