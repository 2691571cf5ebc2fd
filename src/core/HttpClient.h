#pragma once
// The program's one HTTPS client. Only https is spoken, certificates are always verified, against
// the system's store or the PEM bundle named by SSL_CERT_FILE (users behind a company proxy set it).

#include "core/Result.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace zanfo {

struct HttpRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::seconds timeout{60};
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    HttpClient() = default;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends a POST. A transport failure (no connection, time-out, TLS) is a failure; any status is a
    // response. Error descriptions never carry header values.
    virtual Result<HttpResponse> post(const HttpRequest& request) = 0;
};

// libcurl, one easy handle per request; redirects are not followed.
class CurlHttpClient final : public HttpClient {
public:
    CurlHttpClient();
    Result<HttpResponse> post(const HttpRequest& request) override;
};

}  // namespace zanfo
