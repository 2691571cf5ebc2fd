/*
 * Turns starting at login on and off by writing or removing one desktop entry, whose existence is
 * the only state. enable() builds the text with entryText(), which passes the program path through
 * execArgument() so that it survives the entry's layers of escaping. Failures are reported as
 * false.
 */
#include "core/Autostart.h"

#include "core/AppInfo.h"
#include "core/Settings.h"

#include <filesystem>
#include <fstream>

namespace zanfo::Autostart {

namespace {

// Characters that make a desktop's Exec line parser split or interpret an argument.
constexpr const char* Reserved = " \t\"'\\><~|&;$*?#()`";
// Inside double quotes these four still need a backslash.
constexpr const char* EscapedInQuotes = "\"`$\\";

bool holdsControlCharacter(const std::string& text)
{
    // The cast matters where char is signed: the bytes of an accented letter would be negative and
    // pass for control characters.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return true;
    return false;
}

}  // namespace

std::string entryPath()
{
    return userConfigFolder() + "/autostart/zanfo.desktop";
}

bool isEnabled()
{
    std::error_code ec;
    return std::filesystem::exists(entryPath(), ec);
}

std::string execArgument(const std::string& argument)
{
    // Escapes are applied in the reverse of the order a reader undoes them: percent signs,
    // quoting, then string escapes. The path /a b$ becomes "/a b\$" in quotes, then "/a b\\$"; a
    // backslash in the path ends up as four.
    std::string plain;
    for (const char c : argument)
        plain += c == '%' ? std::string("%%") : std::string(1, c);
    if (plain.find_first_of(Reserved) == std::string::npos)
        return plain;
    std::string quoted = "\"";
    for (const char c : plain) {
        if (std::string_view(EscapedInQuotes).find(c) != std::string_view::npos)
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // The value is a desktop entry string, which reads "\\" as one backslash.
    std::string value;
    for (const char c : quoted)
        value += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return value;
}

std::string entryText(const std::string& program)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Zanfo\n"
           "Comment=Translate the text of any area of the screen in place\n"
           "Comment[fr]=Traduire sur place le texte de n’importe quelle zone de l’écran\n"
           "Exec=" +
           execArgument(program) + " " + BackgroundOption +
           "\n"
           "Icon=zanfo\n"
           "Terminal=false\n";
}

bool enable(const std::string& program)
{
    if (holdsControlCharacter(program))
        return false;
    const std::filesystem::path path = entryPath();
    std::error_code ec;
    // An error here is not checked, because the file then fails to open and the flush below
    // reports it.
    std::filesystem::create_directories(path.parent_path(), ec);
    // Written beside and renamed, so that the session never reads half an entry.
    const std::string partial = path.string() + ".part";
    {
        // The inner scope closes the file before it is renamed.
        std::ofstream out(partial, std::ios::trunc);
        out << entryText(program);
        if (!out.flush())
            return false;
    }
    std::filesystem::rename(partial, path, ec);
    if (ec) {
        std::filesystem::remove(partial, ec);
        return false;
    }
    return true;
}

bool enable()
{
    return enable(programFolder() + "/bin/zanfo");
}

bool disable()
{
    std::error_code ec;
    std::filesystem::remove(entryPath(), ec);
    // Judged by what remains, so removing an entry that was never there succeeds.
    return !isEnabled();
}

}  // namespace zanfo::Autostart
