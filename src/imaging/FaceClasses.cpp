#include "imaging/FaceClasses.h"

#include "imaging/FontFamilies.h"
#include "imaging/StrokeWeight.h"

#include <algorithm>

namespace zanfo {

namespace {

// Blocks of one class: sizes within this ratio, text colours within this distance (summed over the
// channels: anti-aliasing moves a thin text's measured colour by a few levels per channel).
constexpr double SameSize = 1.05;
constexpr float SameColour = 36;
constexpr double MinimalInk = 1e-9;

bool sameStyle(const FaceVote& a, const FaceVote& b)
{
    return a.size > 0 && b.size > 0 && a.size < SameSize * b.size && b.size < SameSize * a.size &&
           colourDistance(a.fg, b.fg) <= SameColour && a.font.bold == b.font.bold && a.font.italic == b.font.italic;
}

}  // namespace

std::optional<double> yardstickSize(const std::string& text, double inkHeight)
{
    static const QFont yardstick = candidateFont("System", false, false, 12);
    return sizeForInkHeight(text, yardstick, inkHeight);
}

FaceVote faceVote(const TextBlock& block, const Style& style)
{
    FaceVote vote;
    vote.fg = style.fg;
    vote.font = style.font;
    std::vector<double> sizes;
    double area = 0;
    for (const TextLine& line : block.lines) {
        if (const auto size = yardstickSize(line.text, line.rect.h))
            sizes.push_back(*size);
        area += line.rect.w * line.rect.h;
    }
    if (!sizes.empty()) {
        std::nth_element(sizes.begin(), sizes.begin() + std::ptrdiff_t(sizes.size() / 2), sizes.end());
        vote.size = sizes[sizes.size() / 2];
    }
    vote.ink = area * style.ink;
    return vote;
}

std::vector<size_t> styleClasses(const std::vector<FaceVote>& votes)
{
    // Each vote joins the first class whose first member it agrees with: a class's members all agree
    // with one block, so sizes cannot drift along a chain.
    std::vector<size_t> classOf(votes.size());
    std::vector<size_t> firstMember;
    for (size_t i = 0; i < votes.size(); ++i) {
        const auto joined = std::find_if(firstMember.begin(), firstMember.end(),
                                         [&](size_t first) { return sameStyle(votes[first], votes[i]); });
        if (joined != firstMember.end()) {
            classOf[i] = static_cast<size_t>(joined - firstMember.begin());
        } else {
            classOf[i] = firstMember.size();
            firstMember.push_back(i);
        }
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
