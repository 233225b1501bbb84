// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A folder of programs for the tests of the program lookup: put first on PATH, it holds
// programs, a folder and a file that is no program.

#include <QDir>
#include <QFile>
#include <QtTest>

inline void MakeExecutable(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// In `folder`: path/ with a_folder, the fake encoder as wq_on_path and as fake_encoder (which
// shadows the one in the program's folder) and not_exec, a plain file; in_cwd, a script.
inline void MakeProgramFolder(const QDir& folder, const QString& fakeEncoder)
{
    QVERIFY(folder.mkpath("path/a_folder"));
    for (const char* name : {"path/wq_on_path", "path/fake_encoder"}) {
        QVERIFY(QFile::copy(fakeEncoder, folder.filePath(name)));
        QVERIFY(QFile::setPermissions(folder.filePath(name),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QFile plain(folder.filePath("path/not_exec"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    MakeExecutable(folder.filePath("in_cwd"), "#!/bin/sh\n");
}
