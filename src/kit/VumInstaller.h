#pragma once
// The update installer's steps that run away from the screen: the download, the signature check,
// the unpacking, the search for the new program folder in the archive, and the script that swaps
// the folders once the running program has ended.

#include "core/HttpClient.h"
#include "core/Result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zanfo {

struct VumDone {};

// Error texts of the installer (the same in both interface languages).
inline constexpr const char* DownloadRefused = "téléchargement refusé";
inline constexpr const char* SignatureInvalid = "signature invalide";
inline constexpr const char* AppNotInArchive = "application introuvable dans l'archive";

// True when `signatureBase64` decodes to a 64-byte Ed25519 signature of `bytes` that verifies with
// the public key whose 32 bytes `publicKeyBase64` encodes. Anything that does not decode is false.
bool vumSignatureValid(std::string_view bytes, const std::string& signatureBase64, const std::string& publicKeyBase64);

// Unpacks the zip archive held in `bytes` into `target`, an existing folder. Only folders, regular
// files and symbolic links whose target stays inside `target` are accepted; an entry with an absolute
// path or a ".." step, one that would be written through a link, and a link leading out of `target`
// fail the whole unpacking with the archive library's description (or, for links, ours). Nothing is
// ever written outside `target`. Permissions are kept, without set-user-id, set-group-id and sticky,
// and with the user's own rights to read and write (and enter folders) added.
Result<VumDone> vumUnpackZip(std::string_view bytes, const std::string& target);

// The first folder under `root`, depth first in name order, holding a bundle.json whose "identifier"
// is `identifier` and a bin/zanfo program. A folder holding any other bundle.json is not searched
// inside; links are not followed. Empty when there is none.
std::string vumFindApp(const std::string& root, const std::string& identifier);

// The installer script, run as `/bin/sh -c SCRIPT sh INSTALLED NEW TEMPORARY` with absolute paths. It
// waits until the process `pid` has ended, copies NEW beside INSTALLED, then swaps the two by renaming
// (INSTALLED becomes the backup, the copy takes its name) and removes the backup; it starts
// INSTALLED/bin/zanfo detached from itself, and removes TEMPORARY. The installed folder is never
// deleted before the new one stands in its place: a copy or a rename that fails leaves it as it was,
// and a stale backup that cannot be removed is set aside under another name.
std::string vumInstallerScript(int64_t pid);

// What installUpdate() hands to the installer script.
struct VumPreparedUpdate {
    std::string temporary;  // T: "vum-update-<UUID>" in the temporary folder
    std::string newApp;     // N: the new program folder, inside T/x
};

struct VumUpdateOrder {
    std::string url;            // the archive's address
    std::string signature;      // the feed's base64 signature ("" when it has none)
    std::string publicKey;      // the build's base64 public key
    std::string identifier;     // the running program's bundle identifier
    std::string temporaryRoot;  // $TMPDIR, or /tmp
};

// Downloads the archive into T/u.zip, checks its signature, unpacks it into T/x and finds the new
// program folder there. A failure's description is the text the failure dialog shows; T is removed
// after a failure.
Result<VumPreparedUpdate> vumPrepareUpdate(HttpClient& http, const VumUpdateOrder& order);

// $TMPDIR when set to an absolute path, else /tmp.
std::string vumTemporaryRoot();

}  // namespace zanfo
