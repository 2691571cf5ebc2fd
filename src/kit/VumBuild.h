#pragma once
// The maker's settings of this build (CMake cache variables ZANFO_SITE_HOST, ZANFO_MAKER_LINE and
// ZANFO_UPDATE_PUBLIC_KEY). They live in one generated file, so that changing one rebuilds only it.

#include <string>

namespace zanfo {

// Host of the maker's web site, with an optional ":port"; the feed and the About links use it.
std::string vumSiteHost();
// "https://" + vumSiteHost() + "/".
std::string vumSiteAddress();
// The line naming the maker on the About page.
std::string vumMakerLine();
// Base64 of the Ed25519 public key that update archives must be signed for; empty in a build
// without a key, which refuses every archive.
std::string vumUpdatePublicKey();

}  // namespace zanfo
