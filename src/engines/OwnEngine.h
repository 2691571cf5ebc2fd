#pragma once
// The chat-completions engine: all block texts of a request in one call to the user's own service,
// which answers with a JSON array of translations of the same length. Stateless; every failure is
// no result, and the pipeline then falls back to the offline engine.

#include "core/HttpClient.h"
#include "core/Result.h"
#include "engines/Engine.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zanfo {

class OwnEngine {
public:
    explicit OwnEngine(std::shared_ptr<HttpClient> http = std::make_shared<CurlHttpClient>());

    // A key (a local server needs none), a model, and a base address beginning with exactly "https://",
    // or with "http://" and naming this machine, are set. Reads the stores.
    static bool isReady();

    // One list of texts.size() strings, or no result. Blocks for at most the 60-second time-out; call it
    // away from the main thread. Sends nothing when isReady() is false. Why there is no result goes to
    // the system log and to the failure sink, never with the key.
    Translations translate(const std::vector<std::string>& texts, const std::string& target) const;
    // The translations, or why there are none.
    Result<std::vector<std::string>> attempt(const std::vector<std::string>& texts, const std::string& target) const;

    // Also told why a call gave no result (`zanfo translate` writes it on standard error).
    void setFailureSink(std::function<void(const std::string&)> sink) { failureSink_ = std::move(sink); }

private:
    std::shared_ptr<HttpClient> http_;
    std::function<void(const std::string&)> failureSink_;
};

// Pieces of the engine, exposed so that their rules can be checked one by one.
namespace own {

// The instruction sent as the system message, naming the target language in English.
std::string systemPrompt(const std::string& target);

// The stored base address with "/" and spaces trimmed from both ends, plus "/chat/completions" unless it
// already ends so, when it is an absolute https URL or an http one on this machine (isAllowedAddress).
std::optional<std::string> endpoint(const std::string& baseURL);

// The request body: {"model": ..., "messages": [system, user]}; none when the texts are not UTF-8.
std::optional<std::string> requestBody(const std::string& model, const std::string& prompt,
                                       const std::vector<std::string>& texts);

// The translations in a status-200 answer body, when it holds a list of exactly `count` strings.
Translations readAnswer(const std::string& body, size_t count);

}  // namespace own
}  // namespace zanfo
