// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ProgramLookup.h"

#include "platform/Sessions.h"
#include "platform/UserFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Resolves a program setting to an absolute path: the name becomes an ordered list of candidates,
// which are probed on disk in turn until one can be executed. A denied candidate outranks a
// missing one and so decides the error code.
enum class Found { Nothing, Denied, Executable };

Found Probe(const QString& candidate)
{
    const QByteArray native = QFile::encodeName(candidate);
    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        return Found::Nothing;
    // Folders usually carry execute permission too, so the regular-file test is what keeps them
    // from counting as programs.
    if (!S_ISREG(st.st_mode) || ::access(native.constData(), X_OK) != 0)
        return Found::Denied;
    return Found::Executable;
}

QStringList Candidates(const QString& name)
{
    if (name.contains(u'/'))
        return {QFileInfo(name).absoluteFilePath()};
    QStringList folders;
    // Empty PATH entries would mean the current folder; a program is not taken from there.
    const QString path = qEnvironmentVariable("PATH");
    for (const QString& folder : path.split(u':', Qt::SkipEmptyParts))
        folders << folder;
    if (QCoreApplication::instance())
        folders << QCoreApplication::applicationDirPath();
    QStringList candidates;
    for (const QString& folder : folders)
        candidates << QFileInfo(QDir(folder), name).absoluteFilePath();
    return candidates;
}

Found Search(const QString& name, QString* path)
{
    Found best = Found::Nothing;
    for (const QString& candidate : Candidates(name)) {
        const Found f = Probe(candidate);
        if (f == Found::Executable) {
            *path = candidate;
            return f;
        }
        // A denied hit does not end the search: a later folder may still hold an executable of the
        // same name.
        if (f == Found::Denied)
            best = f;
    }
    return best;
}
} // namespace

quint32 FindProgram(const QString& setting, QString* path)
{
    path->clear();
    const QString name = ExpandHome(setting);
    if (name.isEmpty())
        return ERROR_FILE_NOT_FOUND;
    Found found = Search(name, path);
    const QLatin1String exe(".exe");
    // For "tool.exe" the second search is for "tool". A lone ".exe" or a path ending in "/.exe" is
    // left out, because chopping it would leave an empty name or a folder.
    if (found != Found::Executable && name.size() > exe.size() &&
        name.endsWith(exe, Qt::CaseInsensitive) &&
        !name.endsWith(QLatin1String("/.exe"), Qt::CaseInsensitive)) {
        const Found bare = Search(name.chopped(exe.size()), path);
        // Finding nothing here must not hide a Denied from the full name.
        found = bare == Found::Nothing ? found : bare;
    }
    switch (found) {
    case Found::Executable:
        return NO_ERROR;
    case Found::Denied:
        return ERROR_ACCESS_DENIED;
    case Found::Nothing:
        break;
    }
    return ERROR_FILE_NOT_FOUND;
}
