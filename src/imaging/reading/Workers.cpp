#include "imaging/reading/Workers.h"

#include "imaging/reading/PageContext.h"

#include <algorithm>
#include <thread>

namespace zanfo::reading {

namespace {

constexpr unsigned MaxWorkers = 4;
// When the core count is unknown: two, which even small machines have.
constexpr unsigned UnknownCoresWorkers = 2;

}  // namespace

size_t workerCount(unsigned asked)
{
    if (asked > 0)
        return std::min(asked, MaxWorkers);
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? UnknownCoresWorkers : std::min(cores, MaxWorkers);
}

namespace {

// Loads `engine` with `model` unless `loaded` says it is.
Result<bool> loadOnce(Engine& engine, bool& loaded, const char* model)
{
    if (!loaded) {
        auto result = engine.load(model);
        if (!result)
            return result;
        loaded = true;
    }
    return true;
}

}  // namespace

Result<bool> Worker::loadLatin()
{
    return loadOnce(latin, loaded, LatinModel);
}

Result<bool> Worker::loadCjk()
{
    return loadOnce(cjk, cjkLoaded, CjkModel);
}

Engine& Worker::pageEngine(const std::string& model)
{
    auto [it, added] = models.try_emplace(model);
    if (added && !it->second.load(model)) {
        models.erase(it);
        return latin;
    }
    return it->second;
}

}  // namespace zanfo::reading
