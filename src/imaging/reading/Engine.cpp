/*
 * Loads Tesseract's LSTM models for a language string and turns one 8-bit grey line image at a
 * time into text, a confidence and word boxes. load must succeed before read is called, since
 * every reading goes through the instance it leaves in api_. A line that comes out blank may get a
 * second reading in another segmentation mode, which then replaces the first.
 */
#include "imaging/reading/Engine.h"

#include "core/UiText.h"
#include "imaging/LineText.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace zanfo::reading {

// Defined here, where TessBaseAPI is a complete type: the header only declares it, and unique_ptr
// needs the full type to delete it.
Engine::Engine() = default;
Engine::~Engine() = default;
Engine::Engine(Engine&&) noexcept = default;
Engine& Engine::operator=(Engine&&) noexcept = default;

Result<bool> Engine::load(const std::string& languages)
{
    api_ = std::make_unique<tesseract::TessBaseAPI>();
    if (api_->Init(nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
        api_.reset();
        return Result<bool>::failure(
            std::string(uiText("la reconnaissance du texte n’a pas pu charger ses données de langue (",
                               "the text recogniser could not load its language data (")) +
            languages + ")");
    }
    api_->SetVariable("debug_file", "/dev/null");
    return true;
}

Reading Engine::read(const QImage& line, bool words)
{
    Reading r = readAs(line, tesseract::PSM_SINGLE_LINE);
    if (words && isBlankText(r.text))
        r = readAs(line, tesseract::PSM_RAW_LINE);
    return r;
}

Reading Engine::readAs(const QImage& line, int mode)
{
    // The usual resolution of scanned print, told so that Tesseract does not estimate one from each
    // small line image.
    constexpr int Dpi = 300;
    api_->SetPageSegMode(tesseract::PageSegMode(mode));
    // One byte per pixel; the row stride is passed because QImage may pad its rows.
    api_->SetImage(line.constBits(), line.width(), line.height(), 1, int(line.bytesPerLine()));
    api_->SetSourceResolution(Dpi);
    Reading r;
    if (api_->Recognize(nullptr) != 0)
        return r;
    std::unique_ptr<char[]> text(api_->GetUTF8Text());
    r.text = text ? text.get() : "";
    while (!r.text.empty() && (r.text.back() == '\n' || r.text.back() == '\r'))
        r.text.pop_back();
    r.confidence = api_->MeanTextConf();
    const std::unique_ptr<tesseract::ResultIterator> word(api_->GetIterator());
    if (word && !word->Empty(tesseract::RIL_WORD)) {
        // A word without a box is left out of both lists, so words[k] and wordTexts[k] stay the
        // same word.
        do {
            Box b;
            if (!word->BoundingBox(tesseract::RIL_WORD, &b.x0, &b.y0, &b.x1, &b.y1))
                continue;
            r.words.push_back(b);
            const std::unique_ptr<char[]> t(word->GetUTF8Text(tesseract::RIL_WORD));
            r.wordTexts.push_back(t ? t.get() : "");
        } while (word->Next(tesseract::RIL_WORD));
    }
    return r;
}

}  // namespace zanfo::reading
