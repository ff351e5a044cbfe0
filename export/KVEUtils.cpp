// Folder and path helpers and the file dialog wrapper.
#include "export/KVEUtils.h"

#include "platform/sys/FileNames.h"
#include "platform/ui/Dialogs.h"

#include <sys/stat.h>

#include <filesystem>

namespace tavix::exporter {

// False for an empty path and for whatever stat cannot reach. stat follows links, so a link to a
// folder counts as a folder.
bool DirExists(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void ExcludeTrailingDelimiter(const std::string& path, std::string& result)
{
    result = path;
    // The length test keeps the root "/" whole. One delimiter at most goes: "/a//" becomes "/a/".
    if (result.size() > 1 && result.back() == '/')
        result.pop_back();
}

// Only the last extension is split off: "/out/a.tar.gz" becomes "/out/a.tar (incomplete).gz".
std::string IncompleteFileName(const std::string& fileName)
{
    const std::filesystem::path path(fileName);
    return (path.parent_path() / (path.stem().string() + " (incomplete)" + path.extension().string())).string();
}

// Works upward until a folder exists, then creates on the way back. With only "/a" present,
// "/a/b/c" recurses to "/a/b", makes it, then makes "c".
bool ForceDirs(const std::string& path)
{
    if (path.empty())
        return true;
    std::string folder;
    ExcludeTrailingDelimiter(path, folder);
    if (folder == "/" || DirExists(folder))
        return true;
    std::string parent;
    ExcludeTrailingDelimiter(tavix::sys::ExtractFilePath(folder), parent);
    // A name with no parent part, or one that no longer gets shorter, ends the recursion here.
    if (parent.empty() || parent == folder)
        return ::mkdir(folder.c_str(), 0777) == 0 || DirExists(folder);
    if (!ForceDirs(parent))
        return false;
    // mkdir also fails when another process has just made the folder, so the second check counts
    // that as success.
    return ::mkdir(folder.c_str(), 0777) == 0 || DirExists(folder);
}

void ReplaceChar(const std::string& text, char oldChar, char newChar, std::string& result)
{
    result = text;
    for (char& c : result)
        if (c == oldChar)
            c = newChar;
}

bool OpenSaveFileDialog(QWidget*, const QString& defaultExt, const QString& filter, bool open, QString& fileName,
                        const QString& title, const QString& initialDir)
{
    tavix::ui::FileRequest request;
    request.save = !open;
    request.title = title;
    request.initialDir = initialDir;
    request.filter = filter;
    // The request gets the extension without its dot: ".xml" becomes "xml".
    request.defaultExt = defaultExt.startsWith('.') ? defaultExt.mid(1) : defaultExt;
    QString proposed = fileName;
    if (proposed.endsWith('/'))
        proposed += QStringLiteral("default");
    if (!proposed.isEmpty())
        request.files = QStringList{proposed};
    if (!tavix::ui::Dialogs().ChooseFile(request) || request.files.isEmpty())
        return false;
    // Written only on confirmation; a cancelled dialog leaves the caller's name as it was.
    fileName = request.files.first();
    return true;
}

} // namespace tavix::exporter

namespace tavix::exporter {

// With ".xls", "a.XLS" stays and "a.txt" becomes "a.xls".
QString WithDefaultExt(const QString& fileName, const std::string& ext)
{
    const std::string name = fileName.toStdString();
    if (!ext.empty() && tavix::sys::ExtractFileExt(name).size() == ext.size()
        && QString::fromStdString(tavix::sys::ExtractFileExt(name)).compare(QString::fromStdString(ext),
                                                                             Qt::CaseInsensitive) == 0)
        return fileName;
    return QString::fromStdString(tavix::sys::ChangeFileExt(name, ext));
}

} // namespace tavix::exporter
