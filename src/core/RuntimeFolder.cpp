/*
 * Gives the process a runtime folder when the environment names none, exporting it only after
 * checking what really stands at the path.
 */
#include "core/RuntimeFolder.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace zanfo {

void ensureRuntimeFolder(const std::string& prefix)
{
    if (const char* set = std::getenv("XDG_RUNTIME_DIR"); set && *set)
        return;
    const std::string runtime = "/tmp/" + prefix + "-" + std::to_string(getuid());
    // The result is ignored: the folder may remain from an earlier run, and the checks below
    // decide either way.
    mkdir(runtime.c_str(), 0700);
    struct stat info {};
    if (lstat(runtime.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
        (info.st_mode & 0077) == 0)
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

}  // namespace zanfo
