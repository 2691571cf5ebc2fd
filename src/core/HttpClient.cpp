#include "core/HttpClient.h"

#include "core/Loopback.h"

#include <QHostAddress>

#include <curl/curl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

namespace zanfo {

namespace {

// Bounds an answer body so that a misbehaving service cannot fill the memory.
constexpr size_t MaxBodyBytes = 16 * 1024 * 1024;
// Bounds a downloaded file so that a misbehaving server cannot fill the disk.
constexpr curl_off_t MaxDownloadBytes = curl_off_t{1} << 30;
constexpr long MaxRedirects = 5;

size_t appendBody(char* data, size_t size, size_t count, void* user)
{
    auto* body = static_cast<std::string*>(user);
    const size_t n = size * count;
    if (body->size() + n > MaxBodyBytes)
        return 0;  // makes curl stop with a write error
    body->append(data, n);
    return n;
}

struct FileSink {
    int fd = -1;
    curl_off_t written = 0;
    int error = 0;
};

size_t writeFile(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<FileSink*>(user);
    const size_t n = size * count;
    if (sink->written + static_cast<curl_off_t>(n) > MaxDownloadBytes)
        return 0;
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(sink->fd, data + done, n - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            sink->error = errno;
            return 0;
        }
        done += static_cast<size_t>(w);
    }
    sink->written += static_cast<curl_off_t>(n);
    return n;
}

// Plain http to this machine: a socket is opened only towards a loopback address, so that no parse
// of the URL that differs from QUrl's, and no name that resolves elsewhere, reaches another host.
curl_socket_t loopbackSocketOnly(void*, curlsocktype, curl_sockaddr* address)
{
    if (!QHostAddress(&address->addr).isLoopback())
        return CURL_SOCKET_BAD;
    return ::socket(address->family, address->socktype, address->protocol);
}

struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct EasyFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// One transfer: the settings every request shares (https, or plain http to this machine only;
// verification on; the request's headers and time-outs); the caller adds the method and where the
// body goes.
class Transfer {
public:
    explicit Transfer(const HttpRequest& request, std::vector<std::string> extraHeaders = {}) : easy_(curl_easy_init())
    {
        if (!easy_) {
            error_ = "cannot start an HTTP transfer";
            return;
        }
        std::vector<std::string> lines = std::move(extraHeaders);
        for (const auto& [name, value] : request.headers)
            lines.push_back(name + ": " + value);
        for (const std::string& line : lines) {
            curl_slist* grown = curl_slist_append(headers_.get(), line.c_str());
            if (!grown) {
                error_ = "cannot build the request headers";
                return;
            }
            headers_.release();
            headers_.reset(grown);
        }
        CURL* h = easy_.get();
        curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
        if (isLoopbackHttp(request.url)) {
            curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
            // A proxy would take the text off this machine.
            curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
            curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, loopbackSocketOnly);
        } else {
            curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
        }
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        // libcurl does not read SSL_CERT_FILE itself; without it the build's default store is used.
        if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle && *bundle)
            curl_easy_setopt(h, CURLOPT_CAINFO, bundle);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // runs on the request's thread, not the main one
        curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(request.timeout.count()));
        if (const long idle = static_cast<long>(request.idleTimeout.count()); idle > 0) {
            curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, idle);
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, idle);
        }
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_.get());
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText_);
    }

    CURL* handle() const { return easy_.get(); }
    const std::string& setupError() const { return error_; }

    // Runs the transfer; its result is the answer's status code.
    Result<long> perform()
    {
        if (!error_.empty())
            return Result<long>::failure(error_);
        const CURLcode code = curl_easy_perform(easy_.get());
        if (code != CURLE_OK)
            return Result<long>::failure(*errorText_ ? errorText_ : curl_easy_strerror(code));
        long status = 0;
        curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

    void followHttpsRedirects()
    {
        curl_easy_setopt(easy_.get(), CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy_.get(), CURLOPT_MAXREDIRS, MaxRedirects);
    }

private:
    std::unique_ptr<CURL, EasyFree> easy_;
    std::unique_ptr<curl_slist, SlistFree> headers_;
    char errorText_[CURL_ERROR_SIZE] = {};
    std::string error_;
};

// Runs a transfer whose method `prepare` sets, keeping the answer's body in memory.
Result<HttpResponse> bodyOf(Transfer& transfer, const std::function<void(CURL*)>& prepare)
{
    HttpResponse response;
    if (CURL* h = transfer.handle(); h && transfer.setupError().empty()) {
        prepare(h);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
    }
    const auto status = transfer.perform();
    if (!status)
        return Result<HttpResponse>::failure(status.error());
    response.status = *status;
    return response;
}

}  // namespace

Result<HttpResponse> HttpClient::get(const HttpRequest&)
{
    return Result<HttpResponse>::failure("this HTTP client cannot send a GET");
}

Result<HttpResponse> HttpClient::download(const HttpRequest&, const std::string&)
{
    return Result<HttpResponse>::failure("this HTTP client cannot download");
}

CurlHttpClient::CurlHttpClient()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<HttpResponse> CurlHttpClient::post(const HttpRequest& request)
{
    // "Expect:" drops curl's 100-continue round trip on larger bodies, which some services mishandle.
    Transfer transfer(request, {"Expect:"});
    return bodyOf(transfer, [&](CURL* h) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    });
}

Result<HttpResponse> CurlHttpClient::get(const HttpRequest& request)
{
    Transfer transfer(request);
    return bodyOf(transfer, [&](CURL* h) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        transfer.followHttpsRedirects();
    });
}

Result<HttpResponse> CurlHttpClient::download(const HttpRequest& request, const std::string& path)
{
    FileSink sink;
    sink.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (sink.fd < 0)
        return Result<HttpResponse>::failure(path + ": " + std::strerror(errno));
    Transfer transfer(request);
    if (CURL* h = transfer.handle(); h && transfer.setupError().empty()) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        transfer.followHttpsRedirects();
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeFile);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    }
    const auto status = transfer.perform();
    const int closed = ::close(sink.fd);
    if (!status) {
        if (sink.error)
            return Result<HttpResponse>::failure(path + ": " + std::strerror(sink.error));
        return Result<HttpResponse>::failure(status.error());
    }
    if (closed != 0)
        return Result<HttpResponse>::failure(path + ": " + std::strerror(errno));
    HttpResponse response;
    response.status = *status;
    return response;
}

}  // namespace zanfo
