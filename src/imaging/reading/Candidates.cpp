#include "imaging/reading/Candidates.h"

#include "imaging/LineText.h"
#include "imaging/reading/Chooser.h"

namespace zanfo::reading {

namespace {

// A line the Latin models read with less confidence than this may be CJK text they cannot read.
constexpr int CjkBelowConfidence = 75;
// Small CJK characters are read more or less surely at sizes a little apart: an unsure reading is
// looked at again this much larger.
constexpr double SecondLookScale = 1.25;

bool always(const LineFacts&, const Reading&)
{
    return true;
}

// Code and terminal text is set in a fixed pitch.
bool setInFixedPitch(const LineFacts& facts, const Reading&)
{
    return facts.line.fixedPitch;
}

// An unsure Latin reading of a CJK-shaped line, which reads as no Latin words either.
bool mayBeCjkMisread(const LineFacts& facts, const Reading& kept)
{
    return kept.confidence < CjkBelowConfidence && facts.cjkShaped && !looksLatin(kept);
}

bool unsureCjk(const LineFacts&, const Reading& kept)
{
    return kept.confidence < SureCjkConfidence;
}

// A sure CJK reading with CJK characters in it stands alone.
bool notSurelyCjk(const LineFacts&, const Reading& kept)
{
    return kept.confidence < SureCjkConfidence || cjkCharacters(kept.text) == 0;
}

constexpr Candidate LatinFirst[] = {
    {"latin", Candidate::Model::Latin, 1, always, nullptr},
    {"code", Candidate::Model::Code, 1, setInFixedPitch, codeStands},
    {"cjk", Candidate::Model::Cjk, 1, mayBeCjkMisread, cjkStandsOverLatin},
};

constexpr Candidate CjkFirst[] = {
    {"cjk", Candidate::Model::Cjk, 1, always, nullptr},
    {"cjk larger", Candidate::Model::Cjk, SecondLookScale, unsureCjk, surer},
    {"latin with a wider margin", Candidate::Model::LatinWideMargin, 1, notSurelyCjk, latinStandsOverCjk},
};

}  // namespace

std::span<const Candidate> latinFirst()
{
    return LatinFirst;
}

std::span<const Candidate> cjkFirst()
{
    return CjkFirst;
}

}  // namespace zanfo::reading
