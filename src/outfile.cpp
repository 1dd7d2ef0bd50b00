#include "outfile.h"

#include "filename.h"
#include "ioerror.h"

namespace {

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

void OpenOutFile(OutFile &f, const std::string &name, bool append)
{
    Open(f, name, append, false);
}

void OpenNamedFile(OutFile &f, const std::string &name)
{
    Open(f, name, true, true);
}

void OpenPatternFile(OutFile &f, const std::string &pattern, bool utc, int64_t second)
{
    f.pattern = pattern;
    f.utc = utc;
    OpenNamedFile(f, FileNameAt(pattern, second, utc));
}

void CloseOutFile(OutFile &f)
{
    Flush(f.stream);
    int err = platform::Sync(f.stream.handle);
    if (err != 0)
        RaiseIOError(err);
    f.open = false;
    err = platform::Close(f.stream.handle);
    if (err != 0)
        RaiseIOError(err);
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
    if (name == f.name)
        return;
    CloseOutFile(f);
    OpenNamedFile(f, name);
}
