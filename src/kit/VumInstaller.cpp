#include "kit/VumInstaller.h"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sched.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace zanfo {

namespace {

Result<VumDone> fail(std::string text)
{
    return Result<VumDone>::failure(std::move(text));
}

std::string described(const std::string& path, int error)
{
    return path + ": " + std::strerror(error);
}

// Decodes standard base64 (with padding) into exactly `size` bytes.
std::optional<std::vector<unsigned char>> decodeBase64(const std::string& text, size_t size)
{
    std::vector<unsigned char> bytes(size);
    size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    if (end != text.data() + text.size() || length != size)
        return std::nullopt;
    return bytes;
}

// The path's components without "." and empty ones; nullopt when the path is absolute or has a "..".
std::optional<std::vector<std::string>> plainComponents(const std::string& path)
{
    if (path.empty() || path.front() == '/')
        return std::nullopt;
    std::vector<std::string> parts;
    std::stringstream in(path);
    std::string part;
    while (std::getline(in, part, '/')) {
        if (part == "..")
            return std::nullopt;
        if (!part.empty() && part != ".")
            parts.push_back(part);
    }
    return parts;
}

// A link at `entryPath` (relative to the target folder) whose text is `linkTarget` stays inside the
// folder when read as written: relative, and never climbing above the folder with its "..".
bool linkStaysInside(const std::string& entryPath, const std::string& linkTarget)
{
    if (linkTarget.empty() || linkTarget.front() == '/')
        return false;
    auto where = plainComponents(entryPath);
    if (!where || where->empty())
        return false;
    where->pop_back();  // the link's own name: its target is read from its folder
    std::stringstream in(linkTarget);
    std::string part;
    while (std::getline(in, part, '/')) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (where->empty())
                return false;
            where->pop_back();
        } else {
            where->push_back(part);
        }
    }
    return true;
}

bool within(const fs::path& path, const fs::path& root)
{
    auto r = root.begin();
    auto p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (p == path.end() || *p != *r)
            return false;
    }
    return true;
}

// Links whose text stays inside can still lead out through other links ("a" → ".", "b" → "a/.."):
// every link is resolved as the system would, through the links it meets, and must end inside.
Result<VumDone> checkLinksResolveInside(const fs::path& root)
{
    std::error_code ec;
    const fs::path realRoot = fs::canonical(root, ec);
    if (ec)
        return fail(described(root.string(), ec.value()));
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_symlink(ec))
            continue;
        const fs::path text = fs::read_symlink(it->path(), ec);
        if (ec)
            break;
        const fs::path resolved = fs::weakly_canonical(it->path().parent_path() / text, ec);
        if (ec || !within(resolved, realRoot))
            return fail("Link leads out of the archive: " + it->path().lexically_relative(root).string());
    }
    if (ec)
        return fail(described(root.string(), ec.value()));
    return VumDone{};
}

// The library's description of its last error; it may have none.
std::string describedBy(archive* a)
{
    const char* text = archive_error_string(a);
    return text && *text ? text : "the archive cannot be read";
}

struct ArchiveFree {
    void operator()(archive* a) const { archive_free(a); }
};

// Unpacks into the current folder of the calling thread.
Result<VumDone> unpackHere(std::string_view bytes)
{
    std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
    std::unique_ptr<archive, ArchiveFree> writer(archive_write_disk_new());
    if (!reader || !writer)
        return fail("cannot start the archive library");
    archive_read_support_format_zip(reader.get());
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                     ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_TIME);
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return fail(describedBy(reader.get()));

    for (;;) {
        archive_entry* entry = nullptr;
        const int next = archive_read_next_header(reader.get(), &entry);
        if (next == ARCHIVE_EOF)
            break;
        if (next < ARCHIVE_WARN)
            return fail(describedBy(reader.get()));
        const char* name = archive_entry_pathname(entry);
        const std::string path = name ? name : "";
        const mode_t type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry))
            return fail("Hard links are not accepted: " + path);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            return fail("Only folders, files and links are accepted: " + path);
        // An absolute path or a ".." is the library's to refuse; a link's target is checked here.
        if (type == AE_IFLNK && plainComponents(path)) {
            const char* target = archive_entry_symlink(entry);
            if (!linkStaysInside(path, target ? target : ""))
                return fail("Link leads out of the archive: " + path);
        }
        // The user keeps the right to read, change and remove what the update installs.
        const mode_t owner = type == AE_IFDIR ? 0700 : type == AE_IFREG ? 0600 : 0;
        archive_entry_set_perm(entry, (archive_entry_perm(entry) & 0777) | owner);
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
            return fail(describedBy(writer.get()));
        for (;;) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (read == ARCHIVE_EOF)
                break;
            if (read < ARCHIVE_WARN)
                return fail(describedBy(reader.get()));
            if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
                return fail(describedBy(writer.get()));
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            return fail(describedBy(writer.get()));
    }
    if (archive_write_close(writer.get()) < ARCHIVE_WARN)
        return fail(describedBy(writer.get()));
    return VumDone{};
}

std::optional<std::string> identifierOf(const fs::path& bundleJson)
{
    std::ifstream in(bundleJson);
    if (!in)
        return std::nullopt;
    const auto info = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (!info.is_object())
        return std::nullopt;
    const auto it = info.find("identifier");
    if (it == info.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

bool isProgram(const fs::path& path)
{
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    return !ec && fs::is_regular_file(status) && (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
}

std::string findIn(const fs::path& folder, const std::string& identifier)
{
    std::error_code ec;
    std::vector<fs::path> folders;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            folders.push_back(it->path());
    }
    std::sort(folders.begin(), folders.end());
    for (const fs::path& candidate : folders) {
        const fs::path bundle = candidate / "bundle.json";
        if (fs::symlink_status(bundle, ec).type() != fs::file_type::not_found) {
            // Any bundle.json makes the folder a program's: ours, or one not to look into.
            if (fs::is_regular_file(fs::symlink_status(bundle, ec)) && identifierOf(bundle) == identifier &&
                isProgram(candidate / "bin" / "zanfo"))
                return candidate.string();
            continue;
        }
        if (std::string found = findIn(candidate, identifier); !found.empty())
            return found;
    }
    return {};
}

Result<std::string> readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Result<std::string>::failure(described(path, errno));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return Result<std::string>::failure(described(path, errno));
    return bytes;
}

}  // namespace

bool vumSignatureValid(std::string_view bytes, const std::string& signatureBase64, const std::string& publicKeyBase64)
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        return false;
    const auto signature = decodeBase64(signatureBase64, crypto_sign_BYTES);
    const auto key = decodeBase64(publicKeyBase64, crypto_sign_PUBLICKEYBYTES);
    if (!signature || !key)
        return false;
    return crypto_sign_verify_detached(signature->data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                       bytes.size(), key->data()) == 0;
}

Result<VumDone> vumUnpackZip(std::string_view bytes, const std::string& target)
{
    // The archive library writes relative to the current folder. A thread of its own, with its own
    // current folder (unshared from the process's), unpacks in `target` while the rest of the program
    // keeps its folder.
    std::optional<Result<VumDone>> result;
    std::thread worker([&] {
        if (unshare(CLONE_FS) != 0) {
            result = fail(std::string("unshare: ") + std::strerror(errno));
            return;
        }
        if (chdir(target.c_str()) != 0) {
            result = fail(described(target, errno));
            return;
        }
        result = unpackHere(bytes);
    });
    worker.join();
    if (!*result)
        return *result;
    return checkLinksResolveInside(target);
}

std::string vumFindApp(const std::string& root, const std::string& identifier)
{
    return findIn(root, identifier);
}

std::string vumInstallerScript(int64_t pid)
{
    // $1 the installed folder, $2 the new folder, $3 the temporary folder. The new folder is first
    // copied beside the installed one (the same file system), so that the swap itself is two renames:
    // at no moment is the installed program gone without a complete copy of it at hand.
    return "while kill -0 " + std::to_string(pid) + " 2>/dev/null; do sleep 0.3; done\n" +
           R"(cd /
if staged=$(mktemp -d "$1.new.XXXXXX"); then
  if cp -a "$2" "$staged/app"; then
    backup=$1.old
    rm -rf "$backup" 2>/dev/null
    if [ -e "$backup" ] || [ -L "$backup" ]; then backup=$(mktemp -d "$1.old.XXXXXX") || backup=; fi
    if [ -n "$backup" ] && mv -T "$1" "$backup"; then
      if mv -T "$staged/app" "$1"; then rm -rf "$backup"; else mv -T "$backup" "$1"; fi
    fi
  fi
  rm -rf "$staged"
fi
setsid "$1/bin/zanfo" </dev/null &
rm -rf "$3")";
}

std::string vumTemporaryRoot()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp == '/' ? tmp : "/tmp";
}

Result<VumPreparedUpdate> vumPrepareUpdate(HttpClient& http, const VumUpdateOrder& order)
{
    using Prepared = Result<VumPreparedUpdate>;
    std::error_code ec;
    fs::create_directories(order.temporaryRoot, ec);
    if (ec)
        return Prepared::failure(described(order.temporaryRoot, ec.value()));
    const std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    const std::string temporary = order.temporaryRoot + "/vum-update-" + uuid;
    if (mkdir(temporary.c_str(), 0700) != 0)
        return Prepared::failure(described(temporary, errno));
    const auto failed = [&](const std::string& text) {
        std::error_code ignored;
        fs::remove_all(temporary, ignored);
        return Prepared::failure(text);
    };

    HttpRequest request;
    request.url = order.url;
    request.headers = {{"Cache-Control", "no-cache"}};
    request.timeout = std::chrono::seconds(0);
    request.idleTimeout = std::chrono::seconds(60);
    const std::string zip = temporary + "/u.zip";
    const auto response = http.download(request, zip);
    if (!response)
        return failed(response.error());
    if (response->status != 200)
        return failed(DownloadRefused);
    const auto bytes = readWhole(zip);
    if (!bytes)
        return failed(bytes.error());
    if (!vumSignatureValid(*bytes, order.signature, order.publicKey))
        return failed(SignatureInvalid);

    const std::string unpacked = temporary + "/x";
    if (mkdir(unpacked.c_str(), 0700) != 0)
        return failed(described(unpacked, errno));
    if (const auto done = vumUnpackZip(*bytes, unpacked); !done)
        return failed(done.error());
    std::string app = vumFindApp(unpacked, order.identifier);
    if (app.empty())
        return failed(AppNotInArchive);
    return VumPreparedUpdate{temporary, std::move(app)};
}

}  // namespace zanfo
