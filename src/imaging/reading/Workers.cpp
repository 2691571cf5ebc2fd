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

Result<bool> Worker::loadLatin()
{
    if (!loaded) {
        auto result = latin.load(LatinModel);
        if (!result)
            return result;
        loaded = true;
    }
    return true;
}

Result<bool> Worker::loadCjk()
{
    if (!cjkLoaded) {
        auto result = cjk.load(CjkModel);
        if (!result)
            return result;
        cjkLoaded = true;
    }
    return true;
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
