#pragma once
// The program's one HTTP client. It speaks https, with certificates always verified against the
// system's store or the PEM bundle named by SSL_CERT_FILE (users behind a company proxy set it), and
// plain http only to this machine (a local model server): such a request never goes through a proxy
// and opens no socket to any address but a loopback one, whatever the URL's parse.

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
    // Bounds the whole exchange; zero: no bound.
    std::chrono::seconds timeout{60};
    // GET and download only: the exchange fails when nothing arrives for this long (the connection
    // included); zero: no such bound. A long download stays alive as long as bytes keep coming.
    std::chrono::seconds idleTimeout{0};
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

    // Sends a GET (the request's body is not sent) and keeps the answer's body in memory. Redirects
    // to https addresses are followed. Failures as for post().
    virtual Result<HttpResponse> get(const HttpRequest& request);

    // Sends a GET and writes the answer's body to a new file at `path` (it must not exist yet; it is
    // created readable by the user only). The response's body stays empty. After a failure the file
    // may hold part of the body; the caller removes it.
    virtual Result<HttpResponse> download(const HttpRequest& request, const std::string& path);
};

// libcurl, one easy handle per request; POST does not follow redirects. A URL that isLoopbackHttp()
// refuses is spoken only in https: a plain http one fails before any connection.
class CurlHttpClient final : public HttpClient {
public:
    CurlHttpClient();
    Result<HttpResponse> post(const HttpRequest& request) override;
    Result<HttpResponse> get(const HttpRequest& request) override;
    Result<HttpResponse> download(const HttpRequest& request, const std::string& path) override;
};

}  // namespace zanfo
