// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/ProgramLookup.h"

#include "system/UserFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// stat follows symbolic links, so a link is judged by its target and a dangling one counts as
// NotFound.
ProgramSearch Probe(const QString& candidate)
{
    const QByteArray native = QFile::encodeName(candidate);
    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        return ProgramSearch::NotFound;
    // Execute permission on a folder means it may be searched, so access alone would let folders
    // through.
    if (!S_ISREG(st.st_mode) || ::access(native.constData(), X_OK) != 0)
        return ProgramSearch::NotExecutable;
    return ProgramSearch::Found;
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
    // applicationDirPath needs the application object; without one, only PATH is searched.
    if (QCoreApplication::instance())
        folders << QCoreApplication::applicationDirPath();
    QStringList candidates;
    for (const QString& folder : folders)
        candidates << QFileInfo(QDir(folder), name).absoluteFilePath();
    return candidates;
}

// Candidate order is priority: the first executable wins. A non-executable match is only
// remembered, since a later folder may hold a usable one.
ProgramSearch Search(const QString& name, QString* path)
{
    ProgramSearch best = ProgramSearch::NotFound;
    for (const QString& candidate : Candidates(name)) {
        const ProgramSearch f = Probe(candidate);
        if (f == ProgramSearch::Found) {
            *path = candidate;
            return f;
        }
        if (f == ProgramSearch::NotExecutable)
            best = f;
    }
    return best;
}
} // namespace

ProgramSearch FindProgram(const QString& setting, QString* path)
{
    // Search writes the path only on success, so clearing it here leaves it empty after every
    // failure.
    path->clear();
    const QString name = ExpandHome(setting);
    if (name.isEmpty())
        return ProgramSearch::NotFound;
    ProgramSearch found = Search(name, path);
    const QLatin1String exe(".exe");
    // The stem must not be empty: ".exe" would leave no name, and "dir/.exe" would leave the
    // folder "dir/".
    if (found != ProgramSearch::Found && name.size() > exe.size() &&
        name.endsWith(exe, Qt::CaseInsensitive) &&
        !name.endsWith(QLatin1String("/.exe"), Qt::CaseInsensitive)) {
        const ProgramSearch bare = Search(name.chopped(exe.size()), path);
        // If "tool.exe" is NotExecutable and "tool" is NotFound, the answer stays NotExecutable.
        found = bare == ProgramSearch::NotFound ? found : bare;
    }
    return found;
}
