#pragma once
// The workers that read lines, each with its own engines: Tesseract instances are not thread-safe.

#include "core/Result.h"
#include "imaging/reading/Engine.h"

#include <map>
#include <mutex>
#include <string>

namespace zanfo::reading {

// Lines are read by one worker per core, each with its own engines, and by at most this many: every
// worker loads its own models (about 20 MB for the Dutch one and, when a page needs them, 80 MB for
// the CJK pair and 10 MB for the page language's), while a screenful of a few dozen lines, each read
// in a few tens of milliseconds, leaves little for more workers to share. `asked` 0: one per core.
size_t workerCount(unsigned asked);

struct Worker {
    Engine latin, cjk;
    bool loaded = false, cjkLoaded = false;
    std::mutex cjkMutex;                   // the first worker lends its CJK models to the others
    std::map<std::string, Engine> models;  // the page languages' own models, loaded when first needed

    Result<bool> loadLatin();
    Result<bool> loadCjk();
    // The engine for `model`, loaded on first use; the Latin one when the language's data is not
    // installed, which then reads on.
    Engine& pageEngine(const std::string& model);
};

}  // namespace zanfo::reading
