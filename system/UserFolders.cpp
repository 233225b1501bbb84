// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/UserFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString HomeFolder()
{
    return QDir::homePath();
}

QString MusicFolder()
{
    // Qt falls back to ~/Music when user-dirs.dirs names no music folder, and returns the home
    // folder itself where XDG_MUSIC_DIR is "$HOME/": both are fine as long as they exist.
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty() && QFileInfo(music).isDir())
        return music;
    return HomeFolder();
}

QString ExpandHome(const QString& path)
{
    if (path == QLatin1String("~"))
        return HomeFolder();
    if (path.startsWith(QLatin1String("~/")))
        return HomeFolder() + path.mid(1);
    return path;
}
