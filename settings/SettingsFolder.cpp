// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsFolder.h"

#include "system/UserFolders.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

QString UserSettingsFolder()
{
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString base = !configHome.isEmpty() && QDir::isAbsolutePath(configHome)
                             ? configHome
                             : HomeFolder() + QStringLiteral("/.config");
    return QDir::cleanPath(base + QStringLiteral("/wavquill"));
}

QString EnterUserSettingsFolder()
{
    const QString folder = UserSettingsFolder();
    const auto failure = [&folder](int code) {
        return QStringLiteral("Cannot use the settings folder %1: %2")
            .arg(folder, QString::fromLocal8Bit(std::strerror(code)));
    };

    // Each missing folder on the way is made private, as the XDG rules ask of the config home.
    const QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        path += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(path);
        if (::mkdir(name.constData(), 0700) == 0) {
            // The umask may have taken more than asked; the mode is exactly 0700.
            if (::chmod(name.constData(), 0700) != 0)
                return failure(errno);
        } else if (errno != EEXIST) {
            return failure(errno);
        }
    }
    if (::chdir(QFile::encodeName(folder).constData()) != 0)
        return failure(errno);
    return QString();
}
