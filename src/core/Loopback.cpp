/*
 * Parses a URL strictly with QUrl and then judges its scheme and host, so the three URL tests
 * share one notion of an absolute address. A string that does not parse fails them all.
 */
#include "core/Loopback.h"

#include <QHostAddress>
#include <QUrl>

namespace zanfo {

namespace {

QUrl parsed(const std::string& url)
{
    return QUrl(QString::fromStdString(url), QUrl::StrictMode);
}

bool isAbsolute(const QUrl& url)
{
    return url.isValid() && !url.isRelative() && !url.host().isEmpty();
}

}  // namespace

bool isLoopbackHost(const QString& host)
{
    // QUrl gives hosts in lower case and IPv6 addresses without their brackets.
    if (host.compare("localhost", Qt::CaseInsensitive) == 0)
        return true;
    // setAddress() takes only a literal address and looks no name up, so any name but localhost is
    // refused here.
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

bool isOnThisMachine(const std::string& url)
{
    const QUrl u = parsed(url);
    return isAbsolute(u) && isLoopbackHost(u.host());
}

bool isLoopbackHttp(const std::string& url)
{
    const QUrl u = parsed(url);
    return isAbsolute(u) && u.scheme() == "http" && isLoopbackHost(u.host());
}

bool isAllowedAddress(const std::string& url)
{
    const QUrl u = parsed(url);
    return isAbsolute(u) && (u.scheme() == "https" || (u.scheme() == "http" && isLoopbackHost(u.host())));
}

}  // namespace zanfo
