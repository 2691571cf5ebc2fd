#pragma once
// Reading the text of a captured picture: Tesseract 5, tuned for screen text (small, anti-aliased,
// often light on dark, labels and values far apart on one row, several scripts).

#include "core/Records.h"
#include "core/Result.h"

#include <QImage>

#include <filesystem>
#include <vector>

namespace zanfo {

// One TextLine per recognised text line, rects in picture pixels (top-left origin), text untrimmed,
// blank lines skipped; lines come row by row from the top, left to right within a row. The engines
// are loaded once per process and reused; calls from several threads are served one at a time.
// A picture without text gives an empty list; a null picture or missing language data an error.
// The lines are read by `workers` threads (0: one per core, at most four); the result is the same
// whatever their number and timing. With a `trace` folder, each stage's pictures and decisions are
// written there (see imaging/reading/Trace.h).
Result<std::vector<TextLine>> recognizeLines(const QImage& picture, unsigned workers = 0,
                                             const std::filesystem::path& trace = {});

// Loads the engines recognizeLines(picture, workers) would load on its first call, and the code model
// most interface pages need for a line or two, without keeping any call waiting meanwhile: each
// worker's models load apart and join when done (a call made before that loads its own). For a
// program that reads later; may run on a thread of low priority.
void prepareRecognizer(unsigned workers = 0);

// Frees the engines, a few hundred MB with the CJK models; the next call loads them again. For a
// process that reads one picture and goes on to repaint it.
void releaseRecognizer();

}  // namespace zanfo
