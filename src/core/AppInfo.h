#pragma once
// What the program knows about itself: its version and the program folder's bundle.json.

#include <string>

namespace zanfo {

std::string appVersion();  // short version, from the build
std::string appBuild();    // build number, from the build

// The folder that holds bin/zanfo, bundle.json and share/.
std::string programFolder();

// bundle.json's "displayName" when it is a string, else the brand name of the build.
std::string displayName();
std::string displayNameFrom(const std::string& bundleJsonPath);

}  // namespace zanfo
