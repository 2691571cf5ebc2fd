/*
 * Translates batches of texts by cutting them into one-line segments, sending them all as a single
 * input and fitting the answer back into each text's layout. The shorter translate() overloads end
 * in the one that takes a ModeRun, which checks the chain against a listing, segments, runs,
 * splits the answer and reassembles. A failure at any of these steps fails the whole batch, so no
 * partly translated list is returned. The listing is read from the modes folder and cached behind
 * a mutex.
 */
#include "engines/Apertium.h"

#include "engines/ProcessRunner.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>

namespace zanfo {

namespace {

constexpr const char* SystemDataDir = "/usr/share/apertium";  // where Debian's pair packages put their modes

// Apertium names a language by its two- or three-letter code; the pipeline uses two-letter ones.
const std::map<std::string, std::string> threeLetterCodes = {
    {"afr", "af"}, {"ara", "ar"}, {"bre", "br"}, {"cat", "ca"}, {"dan", "da"}, {"deu", "de"},
    {"eng", "en"}, {"epo", "eo"}, {"eus", "eu"}, {"fra", "fr"}, {"glg", "gl"}, {"ita", "it"},
    {"jpn", "ja"}, {"nld", "nl"}, {"oci", "oc"}, {"por", "pt"}, {"ron", "ro"}, {"rus", "ru"},
    {"spa", "es"}, {"swe", "sv"}, {"ukr", "uk"}, {"zho", "zh"},
};

// An empty string fails too, so neither "eng-" nor "-spa" passes for a pair of languages in
// plainModes().
bool isLowerAlpha(const std::string& s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < 'a' || c > 'z')
            return false;
    return true;
}

// Takes in more than the name says: the '\r' of a line ending in "\r\n" counts as an outer blank,
// so it is kept aside and put back instead of being sent.
bool isSpaceOrTab(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Where one text's pieces go: each line is a segment (sent) or blank (kept as it is).
struct Piece {
    // The outer blanks cut from a sent line; both stay empty for a blank line.
    std::string lead, trail;
    int segment = -1;  // index into the segments sent, or -1 for a blank line kept unchanged
    std::string blank;
};

}  // namespace

// Cuts at the first dash or underscore, lowers ASCII capitals, then looks three-letter codes up in
// the table. One the table lacks comes back unchanged ("nob" stays "nob"), so the result can have
// three letters.
std::string primaryLanguage(const std::string& code)
{
    std::string head = code.substr(0, code.find_first_of("-_"));
    for (char& c : head)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (!isLowerAlpha(head) || head.size() < 2 || head.size() > 3)
        return {};
    if (head.size() == 3) {
        const auto found = threeLetterCodes.find(head);
        return found == threeLetterCodes.end() ? head : found->second;
    }
    return head;
}

std::vector<ApertiumMode> plainModes(const std::vector<std::string>& names)
{
    std::vector<ApertiumMode> modes;
    for (const std::string& name : names) {
        // Exactly one dash may stand in the name: "eco-es-fr" drops out here, "es-pt_BR" at the
        // letter check below, for its underscore and capitals.
        const size_t dash = name.find('-');
        if (dash == std::string::npos || name.find('-', dash + 1) != std::string::npos)
            continue;
        const std::string from = name.substr(0, dash);
        const std::string to = name.substr(dash + 1);
        if (!isLowerAlpha(from) || !isLowerAlpha(to))
            continue;
        // The full name is kept beside the codes because translate() compares chains with it and
        // apertium is started with it: "eng-spa" gives {"eng-spa", "en", "es"}.
        modes.push_back({name, primaryLanguage(from), primaryLanguage(to)});
    }
    return modes;
}

// The last listing of the modes folder, with the folder's modification time when it was read.
struct Apertium::ModeListing {
    // Guards both fields below; copies of an Apertium lock the same one.
    std::mutex mutex;
    // Empty until a first successful reading, and whenever the folder's time could not be read;
    // either way the next modes() call reads the folder.
    std::optional<timespec> stamp;
    std::vector<ApertiumMode> modes;
};

Apertium::Apertium(std::string dataDir) : dataDir_(std::move(dataDir)), listing_(std::make_shared<ModeListing>()) {}

std::vector<std::string> Apertium::command(const std::vector<std::string>& arguments) const
{
    std::vector<std::string> argv{"apertium"};
    // With a data folder the command becomes `apertium -d <folder> -u eng-spa`; without one,
    // apertium is left to its own default.
    if (!dataDir_.empty())
        argv.insert(argv.end(), {"-d", dataDir_});
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

Result<std::vector<ApertiumMode>> Apertium::modes() const
{
    const std::string folder = dataFolder() + "/modes";
    // The time is taken before the folder is read. If a pair is installed in between, the stored
    // stamp is the older one, so the next call sees a difference and reads again.
    struct stat info {};
    const bool stamped = stat(folder.c_str(), &info) == 0;
    // Held through the reading as well, so callers arriving together wait for one listing instead
    // of each making their own.
    std::lock_guard lock(listing_->mutex);
    const auto& stamp = listing_->stamp;
    if (stamped && stamp && stamp->tv_sec == info.st_mtim.tv_sec && stamp->tv_nsec == info.st_mtim.tv_nsec)
        return listing_->modes;
    // What `apertium -l` prints, sorted by name, without starting its shell script and a process per
    // mode.
    std::error_code error;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".mode")
            names.push_back(entry.path().stem().string());
    // Returning here leaves the earlier listing and its stamp untouched.
    if (error)
        return Result<std::vector<ApertiumMode>>::failure(folder + ": " + error.message());
    std::sort(names.begin(), names.end());
    listing_->modes = plainModes(names);
    listing_->stamp = stamped ? std::optional<timespec>(info.st_mtim) : std::nullopt;
    return listing_->modes;
}

Result<std::vector<std::string>> Apertium::translate(const std::string& mode,
                                                     const std::vector<std::string>& texts) const
{
    const Result<std::vector<ApertiumMode>> installed = modes();
    if (!installed)
        return Result<std::vector<std::string>>::failure(installed.error());
    return translate(std::vector<std::string>{mode}, texts, *installed);
}

Result<std::vector<std::string>> Apertium::translate(const std::vector<std::string>& chain,
                                                     const std::vector<std::string>& texts,
                                                     const std::vector<ApertiumMode>& listed) const
{
    return translate(chain, texts, listed,
                     [this](const std::vector<std::string>& modes, const std::string& input, std::string* errors) {
                         std::vector<std::vector<std::string>> commands;
                         for (const std::string& mode : modes)
                             commands.push_back(command({"-u", mode}));
                         return runPipeline(commands, input, errors);
                     });
}

namespace {

// What is sent: one segment per non-blank line; segments are separated by a blank line, which apertium
// keeps as a boundary (a single line break lets words move between lines).
struct SegmentedTexts {
    std::vector<std::vector<Piece>> layout;  // per text, its lines
    std::string input;
    int segments = 0;
};

// Segment numbers run on across texts. {"Hi\n\n  Bye ", "Yes"} sends "Hi\n\nBye\n\nYes\n" as
// segments 0, 1 and 2; the empty line and the blanks around "Bye" stay in the layout.
SegmentedTexts segmented(const std::vector<std::string>& texts)
{
    SegmentedTexts sent;
    sent.layout.resize(texts.size());
    for (size_t t = 0; t < texts.size(); ++t) {
        size_t start = 0;
        // "<=" lets an empty text yield one blank piece, and a text ending in '\n' a last empty
        // one, without which reassembled() would lose that final line break.
        while (start <= texts[t].size()) {
            const size_t end = std::min(texts[t].find('\n', start), texts[t].size());
            const std::string line = texts[t].substr(start, end - start);
            size_t a = 0, b = line.size();
            while (a < b && isSpaceOrTab(line[a]))
                ++a;
            while (b > a && isSpaceOrTab(line[b - 1]))
                --b;
            Piece piece;
            if (a == b) {
                piece.blank = line;
            } else {
                piece.lead = line.substr(0, a);
                piece.trail = line.substr(b);
                piece.segment = sent.segments++;
                if (!sent.input.empty())
                    sent.input += "\n\n";
                sent.input += line.substr(a, b - a);
            }
            sent.layout[t].push_back(std::move(piece));
            start = end + 1;
        }
    }
    // deformatted() handles a text itself only if it ends with a line break, and leaves others to
    // the external program.
    if (sent.segments > 0)
        sent.input += "\n";
    return sent;
}

// The answer holds the segments in order with a blank line between neighbours, nothing else.
Result<std::vector<std::string>> answeredSegments(std::string text, int segments, const std::string& complaint)
{
    using Out = Result<std::vector<std::string>>;
    // The final line breaks go first, since otherwise they would count as a separator followed by
    // an empty segment.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    std::vector<std::string> translated;
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        translated.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        if (end + 1 >= text.size() || text[end + 1] != '\n')
            return Out::failure("apertium answered with a line break inside a segment");
        start = end + 2;
    }
    // Checked before the count: an empty answer splits into one empty segment, and this message
    // can carry what the mode complained of.
    for (const std::string& t : translated)
        if (t.find_first_not_of(" \t") == std::string::npos)
            return Out::failure("apertium gave an empty translation" + (complaint.empty() ? "" : ": " + complaint));
    if (translated.size() != static_cast<size_t>(segments))
        return Out::failure("apertium answered with " + std::to_string(translated.size()) + " segments for " +
                            std::to_string(segments));
    return translated;
}

// Every text whole again: its lines joined with its own line breaks and outer spaces.
std::vector<std::string> reassembled(const std::vector<std::vector<Piece>>& layout,
                                     const std::vector<std::string>& translated)
{
    std::vector<std::string> result;
    result.reserve(layout.size());
    for (const auto& pieces : layout) {
        std::string whole;
        for (size_t i = 0; i < pieces.size(); ++i) {
            if (i > 0)
                whole += '\n';
            const Piece& p = pieces[i];
            // The index is in range because answeredSegments() has already matched the number of
            // translations to the number of segments sent.
            whole += p.segment < 0 ? p.blank : p.lead + translated[static_cast<size_t>(p.segment)] + p.trail;
        }
        result.push_back(std::move(whole));
    }
    return result;
}

}  // namespace

Result<std::vector<std::string>> Apertium::translate(const std::vector<std::string>& chain,
                                                     const std::vector<std::string>& texts,
                                                     const std::vector<ApertiumMode>& listed, const ModeRun& run) const
{
    using Out = Result<std::vector<std::string>>;
    if (chain.empty())
        return Out::failure("no apertium mode");
    // Comes before anything is run, so an unlisted name never reaches `run`.
    for (const std::string& mode : chain)
        if (std::none_of(listed.begin(), listed.end(), [&](const ApertiumMode& m) { return m.name == mode; }))
            return Out::failure("apertium has no mode " + mode);

    const SegmentedTexts sent = segmented(texts);
    // Texts made only of blank lines, or no texts at all, come back as given and nothing is
    // started.
    if (sent.segments == 0)
        return texts;
    // The segments stay apart through every mode of the chain: the blank lines pass through unchanged.
    std::string errors;
    const Result<std::string> output = run(chain, sent.input, &errors);
    if (!output)
        return Out::failure(output.error());
    // A mode whose data cannot be read still exits with status 0, having written nothing.
    const Result<std::vector<std::string>> translated =
        answeredSegments(*output, sent.segments, errors.substr(0, errors.find('\n')));
    if (!translated)
        return Out::failure(translated.error());
    return reassembled(sent.layout, *translated);
}

// ApertiumPipelines also builds its mode file paths from this folder, so the listing and the kept
// pipelines look in the same place.
std::string Apertium::dataFolder() const
{
    return dataDir_.empty() ? std::string(SystemDataDir) : dataDir_;
}

}  // namespace zanfo
