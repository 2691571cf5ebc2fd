#include "imaging/FaceClasses.h"

#include "imaging/FontFamilies.h"
#include "imaging/StrokeWeight.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace zanfo {

namespace {

// Blocks of one class: sizes within this ratio, or within one pixel of ink height (at scale 1, small
// text's ink is a dozen pixels high: one pixel more or less is 8 %), and text colours within this
// distance (summed over the channels: anti-aliasing moves a thin text's measured colour by up to a
// dozen levels per channel; grey against dark text differs by a hundred).
constexpr double SameSize = 1.05;
constexpr float SameColour = 60;
constexpr double MinimalInk = 1e-9;

bool sameStyle(const FaceVote& a, const FaceVote& b)
{
    if (!(a.size > 0) || !(b.size > 0))
        return false;
    const double apart = std::abs(a.size - b.size);
    const bool sameSize = apart < (SameSize - 1) * std::max(a.size, b.size) || apart <= std::max(a.pixel, b.pixel);
    return sameSize && colourDistance(a.fg, b.fg) <= SameColour && a.font.bold == b.font.bold &&
           a.font.italic == b.font.italic;
}

const QFont& yardstickFace()
{
    static const QFont face = candidateFont("System", false, false, 12);
    return face;
}

}  // namespace

std::optional<double> yardstickSize(const std::string& text, double inkHeight)
{
    return sizeForInkHeight(text, yardstickFace(), inkHeight);
}

std::optional<SizedInk> yardstickInk(const std::string& text, double inkHeight)
{
    return sizeInk(text, yardstickFace(), inkHeight);
}

FaceVote faceVote(const TextBlock& block, const Style& style)
{
    FaceVote vote;
    vote.fg = style.fg;
    vote.font = style.font;
    // Each line's size, and how much one pixel of its ink height weighs in it.
    std::vector<std::pair<double, double>> sizes;
    double area = 0;
    for (const TextLine& line : block.lines) {
        if (const auto size = yardstickSize(line.text, line.rect.h))
            sizes.emplace_back(*size, *size / line.rect.h);
        area += line.rect.w * line.rect.h;
    }
    if (!sizes.empty()) {
        std::nth_element(sizes.begin(), sizes.begin() + std::ptrdiff_t(sizes.size() / 2), sizes.end());
        std::tie(vote.size, vote.pixel) = sizes[sizes.size() / 2];
    }
    vote.ink = area * style.ink;
    return vote;
}

std::vector<size_t> styleClasses(const std::vector<FaceVote>& votes)
{
    // Each vote joins the class whose mean it agrees with most closely in size, or opens a class. The
    // mean moves little as members join, so sizes cannot drift along a chain of neighbours.
    struct Class {
        FaceVote mean;
        size_t members = 0;
    };
    std::vector<Class> classes;
    std::vector<size_t> classOf(votes.size());
    for (size_t i = 0; i < votes.size(); ++i) {
        const FaceVote& v = votes[i];
        size_t best = classes.size();
        for (size_t k = 0; k < classes.size(); ++k)
            if (sameStyle(classes[k].mean, v) &&
                (best == classes.size() ||
                 std::abs(classes[k].mean.size - v.size) < std::abs(classes[best].mean.size - v.size)))
                best = k;
        if (best == classes.size())
            classes.push_back({v, 0});
        Class& c = classes[best];
        const double n = static_cast<double>(c.members);
        c.mean.size = (c.mean.size * n + v.size) / (n + 1);
        c.mean.pixel = std::max(c.mean.pixel, v.pixel);
        ++c.members;
        classOf[i] = best;
    }
    return classOf;
}

std::vector<FontMatch::Choice> classFaces(const std::vector<FaceVote>& votes)
{
    const std::vector<size_t> classOf = styleClasses(votes);
    // Ink per family in each class; on a tie, the family met first.
    std::vector<std::vector<std::pair<std::string, double>>> inkByFamily;
    for (size_t i = 0; i < votes.size(); ++i) {
        if (classOf[i] >= inkByFamily.size())
            inkByFamily.resize(classOf[i] + 1);
        auto& tally = inkByFamily[classOf[i]];
        const std::string& family = votes[i].font.family;
        auto it = std::find_if(tally.begin(), tally.end(), [&](const auto& t) { return t.first == family; });
        if (it == tally.end()) {
            tally.emplace_back(family, 0.0);
            it = tally.end() - 1;
        }
        // A block without measured ink still counts, for less than any block with some.
        it->second += std::max(votes[i].ink, MinimalInk);
    }
    std::vector<FontMatch::Choice> faces;
    faces.reserve(votes.size());
    for (size_t i = 0; i < votes.size(); ++i) {
        const auto& tally = inkByFamily[classOf[i]];
        const auto winner = std::max_element(tally.begin(), tally.end(),
                                             [](const auto& a, const auto& b) { return a.second < b.second; });
        FontMatch::Choice face = votes[i].font;
        face.family = winner->first;
        faces.push_back(face);
    }
    return faces;
}

}  // namespace zanfo
