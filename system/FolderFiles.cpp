// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/FolderFiles.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {
// Name order as file managers show it, in every locale: runs of digits by their value ("Track 2"
// before "Track 10"), the rest in the user's collation, letter case ignored.
class NameOrder
{
public:
    NameOrder() { collator.setCaseSensitivity(Qt::CaseInsensitive); }
    bool operator()(const QString& a, const QString& b) const
    {
        qsizetype i = 0, j = 0;
        while (i < a.size() && j < b.size()) {
            const qsizetype runA = Run(a, i), runB = Run(b, j);
            const QStringView partA = QStringView(a).mid(i, runA - i);
            const QStringView partB = QStringView(b).mid(j, runB - j);
            int c = 0;
            if (partA.front().isDigit() && partB.front().isDigit()) {
                const QStringView numberA = WithoutLeadingZeros(partA);
                const QStringView numberB = WithoutLeadingZeros(partB);
                c = numberA.size() != numberB.size() ? (numberA.size() < numberB.size() ? -1 : 1)
                                                     : numberA.compare(numberB);
            } else {
                c = collator.compare(partA, partB);
            }
            if (c != 0)
                return c < 0;
            i = runA;
            j = runB;
        }
        return a.size() - i < b.size() - j;
    }

private:
    // The end of the run of digits, or of other characters, that starts at from.
    static qsizetype Run(const QString& text, qsizetype from)
    {
        const bool digits = text.at(from).isDigit();
        qsizetype end = from + 1;
        while (end < text.size() && text.at(end).isDigit() == digits)
            ++end;
        return end;
    }
    static QStringView WithoutLeadingZeros(QStringView number)
    {
        while (number.size() > 1 && number.front() == u'0')
            number = number.mid(1);
        return number;
    }
    QCollator collator;
};

void Collect(const QString& folder, const QList<QRegularExpression>& patterns,
             const NameOrder& order, QStringList& into)
{
    QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    std::stable_sort(entries.begin(), entries.end(),
                     [&order](const QFileInfo& a, const QFileInfo& b) {
                         return order(a.fileName(), b.fileName());
                     });
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            if (!entry.isSymLink())
                Collect(entry.filePath(), patterns, order, into);
            continue;
        }
        const QString name = entry.fileName();
        if (std::any_of(patterns.begin(), patterns.end(),
                        [&name](const QRegularExpression& p) { return p.match(name).hasMatch(); }))
            into << entry.absoluteFilePath();
    }
}
} // namespace

QStringList MatchingFilesUnder(const QString& folder, const QStringList& namePatterns)
{
    QList<QRegularExpression> patterns;
    for (const QString& pattern : namePatterns)
        patterns << QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                       QRegularExpression::CaseInsensitiveOption);
    const NameOrder order;
    QStringList files;
    Collect(folder, patterns, order, files);
    return files;
}
