/*
 * Keeps what surrounds a log that changes file in step with it. StartUpkeep points the link once
 * the first file is open. AfterChange, after each change of file, moves the link to the new file,
 * starts the --on-close command on the closed one, and deletes the files beyond the newest keep.
 * EndUpkeep ends with the background commands. The Upkeep is the state they share: a link that
 * failed is cleared so it is never tried again, undeletable holds the names already reported, and
 * started holds the commands begun. A failure is reported on standard error and the run goes on.
 */
#include "upkeep.h"

#include <string_view>

#include "lognames.h"

namespace {

// One message per call, with the program's name in front and the platform's line end after it,
// written in a single WriteAll.
void Say(const std::string &text)
{
    const std::string line = "chronoscriber: " + text + platform::kHelpLineEnd;
    platform::WriteAll(platform::StdErr(), line.data(), line.size());
}

// The link's target: the file's own name where both are in one folder,
// which keeps the pair movable, else its full path.
std::string TargetOf(const std::string &link, const std::string &file)
{
    // The folders are compared on full paths, so "logs/now.csv" and "./logs/a.csv" share one
    // folder and the target is "a.csv"; with "old/a.csv" the target is that file's full path.
    const std::string l = platform::FullPath(link), f = platform::FullPath(file);
    if (FolderOf(l, platform::kPathSeparators) == FolderOf(f, platform::kPathSeparators))
        return std::string(LeafOf(f, platform::kPathSeparators));
    return f;
}

void PointTheLink(Upkeep &u, const std::string &open)
{
    if (u.link.empty())
        return;
    // On failure the link name is cleared, so this and every later call return at the empty check
    // above.
    if (int e = platform::PointLink(u.link, TargetOf(u.link, open), open); e != 0) {
        // Said once; the run goes on without.
        Say("cannot link '" + u.link + "' to '" + open + "': " + platform::SystemErrorText(e, u.link));
        u.link.clear();
    }
}

void RunOnClose(Upkeep &u, const std::string &closed)
{
    if (u.onClose.empty())
        return;
    // Commands started at earlier changes are reaped before the next starts, so that they do not
    // pile up in started over a long run.
    platform::ReapStarted(u.started, false);
    const std::string failed = "--on-close=" + u.onClose + " failed on '" + closed + "': ";
    // StartInBackground gets the command, the closed file's name and the same failure text with
    // the program's name in front.
    if (int e = platform::StartInBackground(u.onClose, closed, "chronoscriber: " + failed, u.started); e != 0)
        Say(failed + "cannot run it: " + platform::SystemErrorText(e, closed));
}

// A pattern's parts, each with the separator after it (none after the
// file's own).
struct Part {
    std::string_view text;
    std::string_view separator;
};

// The pattern is split at each separator, and the separator found is kept. With '/' as a
// separator, "logs/%Y/%m.csv" gives ("logs", "/"), ("%Y", "/") and ("%m.csv", none). A pattern
// that ends in a separator gives an empty last part.
std::vector<Part> PartsOf(std::string_view pattern)
{
    std::vector<Part> parts;
    for (;;) {
        size_t at = pattern.find_first_of(platform::kPathSeparators);
        if (at == std::string_view::npos) {
            parts.push_back({pattern, {}});
            return parts;
        }
        parts.push_back({pattern.substr(0, at), pattern.substr(at, 1)});
        pattern.remove_prefix(at + 1);
    }
}

// True for a '%' followed by anything but '%'. A "%%" is stepped over as a pair, and a lone '%' at
// the end counts for nothing: "a%%b" is false, "x%Y" is true.
bool HasConversion(std::string_view part)
{
    for (size_t i = 0; i + 1 < part.size(); i++) {
        if (part[i] == '%' && part[i + 1] != '%')
            return true;
        if (part[i] == '%')
            i++;
    }
    return false;
}

// A part without conversions as the name it stands for: %% is '%'.
std::string Literal(std::string_view part)
{
    std::string out;
    for (size_t i = 0; i < part.size(); i++) {
        // "%%" becomes one '%'; a lone '%' at the end is kept as it is.
        if (part[i] == '%' && i + 1 < part.size())
            i++;
        out += part[i];
    }
    return out;
}

// The run's files under folder, from the pattern's part i on: their names
// and ages.
void FindFiles(const std::vector<Part> &parts, size_t i, const std::string &folder, LogAge age,
               std::vector<std::string> &names, std::vector<LogAge> &ages)
{
    const Part &p = parts[i];
    const bool leaf = i + 1 == parts.size();
    // A folder part with no conversion names exactly one folder, so it is appended to the path
    // without listing anything.
    if (!leaf && !HasConversion(p.text))
        return FindFiles(parts, i + 1, folder + Literal(p.text) + std::string(p.separator), age, names, ages);
    std::vector<std::string> found;
    platform::ListFolder(folder, found, !leaf);
    for (const std::string &name : found) {
        // The age is copied for each name, so one that fails to match leaves nothing behind for
        // the next name; each match adds to the age its parent folders gave.
        LogAge a = age;
        if (leaf && MatchLeaf(p.text, name, a)) {
            names.push_back(folder + name);
            ages.push_back(a);
        } else if (!leaf && MatchPart(p.text, name, a)) {
            FindFiles(parts, i + 1, folder + name + std::string(p.separator), a, names, ages);
        }
    }
}

void DeleteTheOldest(Upkeep &u, const std::string &open)
{
    if (u.keep == 0)
        return;
    std::vector<std::string> names;
    std::vector<LogAge> ages;
    // The search starts from an empty folder, so a relative pattern is searched from the current
    // folder.
    FindFiles(PartsOf(u.pattern), 0, "", LogAge{}, names, ages);
    for (size_t i : BeyondNewest(ages, u.keep)) {
        const std::string &name = names[i];
        // Never the file being written, whatever its age.
        if (name == open)
            continue;
        int e = platform::RemoveFile(name);
        // A file that has already gone counts as deleted and is not reported.
        if (e == 0 || platform::KindOfName(name) == platform::NameKind::kMissing)
            continue;
        // Each name that cannot be deleted is reported only once in the run, though it is tried
        // again at every change.
        bool said = false;
        for (const std::string &n : u.undeletable)
            said = said || n == name;
        if (!said) {
            u.undeletable.push_back(name);
            Say("cannot delete '" + name + "': " + platform::SystemErrorText(e, name));
        }
    }
}

} // namespace

std::string LinkRefusal(const std::string &link)
{
    // An empty string accepts the name. No link given, or a name that is missing or is already a
    // link, passes; only a name of any other kind is refused.
    if (link.empty() || platform::KindOfName(link) != platform::NameKind::kOther)
        return "";
    return "--link=" + link + " is there and is no link: the run deletes no file it did not make";
}

void StartUpkeep(Upkeep &u, const std::string &open)
{
    PointTheLink(u, open);
}

void AfterChange(Upkeep &u, const std::string &closed, const std::string &open)
{
    PointTheLink(u, open);
    RunOnClose(u, closed);
    DeleteTheOldest(u, open);
}

void EndUpkeep(Upkeep &u)
{
    platform::ReapStarted(u.started, true);
}
