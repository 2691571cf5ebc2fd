#pragma once
// What reading saw and decided, stage by stage, written to a folder for a developer to look at:
//   1-ink.png        each pixel's ink strength, dark ink in black and light ink in blue
//   2-pieces.png     the pieces of ink, coloured by kind (glyph green, faint grey, clutter red,
//   2-pieces.json    icon orange, gap blue), with each piece's box, polarity, strength and kind
//   3-glyphs.png     the glyphs after text was lifted off plates
//   4-lines.png      the lines found (green) and the lines of glyphs that are no text (red)
//   4-lines.json     with the reason each was left out
//   lines/NNN.png    each line's image as the recogniser reads it
//   5-readings.json  the page's sample and kind, and per line its reading, its model, its
//                    confidence, whether it stands or why not, and every reading tried for it
//                    with the candidate that made it and whether it stood over the one before
// `zanfo translate IMAGE -o OUT.png --trace DIR` writes it.

#include "imaging/reading/Candidates.h"
#include "imaging/reading/Chooser.h"
#include "imaging/reading/Components.h"
#include "imaging/reading/Engine.h"
#include "imaging/reading/InkMap.h"
#include "imaging/reading/LineImages.h"
#include "imaging/reading/Lines.h"
#include "imaging/reading/PageContext.h"

#include <QImage>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zanfo::reading {

class Trace {
public:
    // Creates the folder; a trace that cannot be written stays silent and leaves reading as it is.
    explicit Trace(std::filesystem::path dir);

    void ink(const InkMap& ink);
    void pieces(const InkMap& ink, const ComponentMap& pieces);
    void glyphs(const Glyphs& glyphs);
    void lines(const QImage& picture, const FoundLines& found, const LineImages& images);

    // One line's decision at the end of reading.
    struct Decision {
        const Reading* reading = nullptr;
        const std::vector<Attempt>* tried = nullptr;
        std::optional<std::string> dropped;  // why the line does not stand
    };
    void readings(const std::vector<InkLine>& lines, const LineOrder& order, const std::optional<PageKind>& kind,
                  const std::vector<Decision>& decisions);

private:
    void save(const QImage& image, const std::string& name) const;
    void save(const std::string& json, const std::string& name) const;

    std::filesystem::path dir_;
};

}  // namespace zanfo::reading
