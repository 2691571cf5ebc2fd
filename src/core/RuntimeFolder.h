#pragma once
// Outside a desktop session (a terminal over ssh, a CI job) XDG_RUNTIME_DIR is unset, and Qt warns on
// every start that it has no private runtime folder.

#include <string>

namespace zanfo {

// When XDG_RUNTIME_DIR is unset, points it at /tmp/<prefix>-<uid>, created with mode 0700; a folder
// of that name that is not ours alone (another owner, other rights, a link) is left unused.
void ensureRuntimeFolder(const std::string& prefix);

}  // namespace zanfo
