#include "outfile.h"

#include <algorithm>
#include <vector>

#include "filename.h"
#include "ioerror.h"
#include "lognames.h"

namespace {

// The stream's end of the file open: synced and closed, the records still
// in the block kept for the next file.
void CloseHandle(OutFile &f)
{
    int err = platform::Sync(f.stream.handle);
    if (err != 0)
        RaiseIOError(err);
    f.open = false;
    err = platform::Close(f.stream.handle);
    if (err != 0)
        RaiseIOError(err);
}

// The file of a series numbered n opened for the stream, which keeps its
// block: appended to, a regular file only, its folders made first.
void OpenNumber(OutFile &f, int n)
{
    const std::string name = NumberedName(f.base, n);
    int err = platform::CreateFolders(name);
    if (err != 0)
        RaiseIOError(err);
    platform::Handle h;
    err = platform::CreateOutput(name, true, true, h);
    if (err == 0)
        err = platform::FileSize(h, f.stream.fileSize);
    if (err != 0)
        RaiseIOError(err);
    f.stream.handle = h;
    f.open = true;
    f.name = name;
    f.number = n;
}

// Under a size limit, from the stream: the file open is full, the next
// number is opened.
void NextNumber(void *of)
{
    OutFile &f = *static_cast<OutFile *>(of);
    const std::string closed = f.name;
    CloseHandle(f);
    OpenNumber(f, f.number + 1);
    AfterChange(f.upkeep, closed, f.name);
}

// A series of files under a size limit: base, then base with the numbers
// 1, 2 and on before its last extension. The run goes on at the highest
// number there that is not full, and never renames one.
void OpenSeries(OutFile &f, const std::string &base)
{
    std::vector<std::string> names;
    const std::string folder(FolderOf(base, platform::kPathSeparators));
    int err = platform::ListFolder(folder, names);
    if (err != 0 && err != 2 && err != 3)
        RaiseIOError(err);
    f.stream = OpenStream(platform::kNoHandle);
    f.stream.maxSize = f.maxSize;
    f.stream.nextFile = NextNumber;
    f.stream.nextFileOf = &f;
    f.base = base;
    for (std::string &n : names)
        n.insert(0, folder);
    OpenNumber(f, std::max(HighestNumber(base, names), 0));
    if (f.stream.fileSize >= f.maxSize) {
        CloseHandle(f);
        OpenNumber(f, f.number + 1);
    }
}

void Open(OutFile &f, const std::string &name, bool append, bool named)
{
    int err = named ? platform::CreateFolders(name) : 0;
    if (err != 0)
        RaiseIOError(err);
    platform::Handle h;
    err = platform::CreateOutput(name, append, named, h);
    if (err != 0)
        RaiseIOError(err);
    f.stream = OpenStream(h);
    f.open = true;
    f.name = name;
}

} // namespace

void LookAfterTheLog(OutFile &f, const Options &o)
{
    f.maxSize = o.maxSize;
    Upkeep &u = f.upkeep;
    u.keep = o.keep;
    u.link = o.link;
    u.onClose = o.onClose;
    u.pattern = o.outFile;
    if (!o.rotate)
        for (size_t at = u.pattern.find('%'); at != std::string::npos; at = u.pattern.find('%', at + 2))
            u.pattern.insert(at, 1, '%');
}

void OpenOutFile(OutFile &f, const std::string &name, bool append)
{
    if (f.maxSize != 0)
        OpenSeries(f, name);
    else
        Open(f, name, append, false);
    StartUpkeep(f.upkeep, f.name);
}

void OpenNamedFile(OutFile &f, const std::string &name)
{
    if (f.maxSize != 0)
        return OpenSeries(f, name);
    Open(f, name, true, true);
}

void OpenPatternFile(OutFile &f, const std::string &pattern, bool utc, int64_t second)
{
    f.pattern = pattern;
    f.utc = utc;
    OpenNamedFile(f, FileNameAt(pattern, second, utc));
    StartUpkeep(f.upkeep, f.name);
}

void CloseOutFile(OutFile &f)
{
    Flush(f.stream);
    CloseHandle(f);
}

void AbandonOutFile(OutFile &f)
{
    if (!f.open)
        return;
    FlushQuietly(f.stream);
    platform::Close(f.stream.handle);
    f.open = false;
}

void FollowTheName(OutFile &f, int64_t second)
{
    f.nameSecond = second;
    const std::string name = FileNameAt(f.pattern, second, f.utc);
    if (name == (f.maxSize != 0 ? f.base : f.name))
        return;
    // Under a size limit the last records may go to a number of their own.
    Flush(f.stream);
    const std::string closed = f.name;
    CloseOutFile(f);
    OpenNamedFile(f, name);
    AfterChange(f.upkeep, closed, f.name);
}
