#pragma once
// One Tesseract instance for one language setting, reading one line image at a time. It only reads:
// what a reading means for the line is decided by the reader and the chooser.

#include "core/Result.h"
#include "imaging/reading/Box.h"

#include <QImage>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace zanfo::reading {

struct Reading {
    std::string text;
    int confidence = -1;
    bool cjk = false;
    bool pageModel = false;              // read by the page language's own model
    std::vector<Box> words;              // where the words were found, in the line image read
    std::vector<std::string> wordTexts;  // and what they read
    double scale = 1;                    // that image's scale
    std::optional<Box> box;              // the ink of those words in the picture, once the line is read
};

// Not thread-safe: each worker owns its own.
class Engine {
public:
    Engine();
    ~Engine();
    Engine(Engine&&) noexcept;
    Engine& operator=(Engine&&) noexcept;

    Result<bool> load(const std::string& languages);

    // The line read as one line of text. Its layout analysis sometimes finds no line at all in a
    // plain, legible word (bold, at some sizes); when `words` tells that the image holds words, it is
    // then read as a raw line, as it is (specks and icons read so give a character or two of noise).
    Reading read(const QImage& line, bool words = false);

private:
    Reading readAs(const QImage& line, int mode);

    std::unique_ptr<tesseract::TessBaseAPI> api_;
};

}  // namespace zanfo::reading
