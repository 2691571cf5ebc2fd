#pragma once
// Plain HTTP never leaves this machine. A service on this machine (a local model server) may be
// reached over http; every other host needs https. Addresses are parsed with QUrl, never by prefix,
// so that "http://127.0.0.1.example.com" or "http://127.0.0.1@example.com" name the host they really
// name.

#include <QString>

#include <string>

namespace zanfo {

// "localhost", or an address of 127.0.0.0/8 or ::1 (also in their IPv4-mapped IPv6 form).
bool isLoopbackHost(const QString& host);

// An absolute URL, parsed strictly, whose host is a loopback host; any scheme.
bool isOnThisMachine(const std::string& url);

// An absolute URL, parsed strictly, with the scheme "https" and a host; or with the scheme "http"
// and a loopback host.
bool isAllowedAddress(const std::string& url);

// An absolute "http" URL with a loopback host: the one case where plain HTTP is spoken.
bool isLoopbackHttp(const std::string& url);

}  // namespace zanfo
