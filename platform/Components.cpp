// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Components.h"

#include "platform/WindowThread.h"
#include "system/FramePlacement.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <algorithm>

namespace {
QString& startFolder()
{
    static QString folder;
    return folder;
}

DialogAnswer& answer()
{
    static DialogAnswer a;
    return a;
}

// Qt's dialog selects in its list each folder a typed path names on the way ("/home", ...) and
// lets go of it at the next character; but a folder whose own folder it has not listed yet
// stays selected out of sight, counts as chosen once that folder is listed, and Return then
// opens it instead of choosing the typed file. A path typed into the field is the choice.
class TypedPathFileDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        const auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (field && QDir::isAbsolutePath(field->text()))
            selectFile(field->text());
        QFileDialog::accept();
    }
};

std::optional<QString> ask(TComponent* dialog, QFileDialog& real)
{
    if (answer())
        return answer()(dialog);
    if (real.exec() != QDialog::Accepted || real.selectedFiles().isEmpty())
        return std::nullopt;
    return real.selectedFiles().constFirst();
}
} // namespace

void SetDialogStartFolder(const QString& folder)
{
    startFolder() = folder;
}

QString DialogStartFolder()
{
    return startFolder().isEmpty() ? QDir::currentPath() : startFolder();
}

void SetDialogAnswer(DialogAnswer a)
{
    answer() = std::move(a);
}

TComponent::TComponent(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_DontShowOnScreen);
    hide();
}

TTimer::TTimer(QWidget* parent) : TComponent(parent), timer(new QTimer(this))
{
    connect(timer, &QTimer::timeout, this, &TTimer::OnTimer);
}

void TTimer::setInterval(int ms)
{
    RunOnWindowThread([&] {
        interval = ms;
        timer->setInterval(ms);
    });
}

void TTimer::Start()
{
    RunOnWindowThread([&] {
        if (!timer->isActive())
            timer->start(interval);
    });
}

void TTimer::Stop()
{
    RunOnWindowThread([&] { timer->stop(); });
}

bool TTimer::Running() const
{
    bool running = false;
    RunOnWindowThread([&] { running = timer->isActive(); });
    return running;
}

bool TSystemOpenDialog::Execute()
{
    // Once a file has been chosen, the dialog opens beside it.
    TypedPathFileDialog real(window(), title, fileName.isEmpty() ? DialogStartFolder() : QString());
    real.setOption(QFileDialog::DontUseNativeDialog);
    real.setFileMode(QFileDialog::ExistingFile);
    real.setLabelText(QFileDialog::Accept, okName);
    if (!filters.isEmpty()) {
        real.setNameFilters(filters);
        real.selectNameFilter(filters.constFirst());
        // Name filters match in any letter case: "Take 1.WAV" is a sound file too.
        real.setFilter(real.filter() & ~QDir::CaseSensitive);
    }
    if (!fileName.isEmpty())
        real.selectFile(fileName);
    const std::optional<QString> chosen = ask(this, real);
    if (!chosen)
        return false;
    QString name = *chosen;
    QString ext = defaultExt;
    if (ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    // A file that exists is the one chosen, with or without an extension (take1, l3enc); a
    // leading dot starts no extension (.intro).
    const QFileInfo info(name);
    if (!ext.isEmpty() && !info.exists() && info.fileName().lastIndexOf(QLatin1Char('.')) <= 0)
        name += QLatin1Char('.') + ext;
    fileName = name;
    return true;
}

bool TChangeDirDialog::Execute()
{
    if (directory.isEmpty())
        directory = DialogStartFolder();
    QFileDialog real(window(), title, directory);
    real.setOption(QFileDialog::DontUseNativeDialog);
    real.setFileMode(QFileDialog::Directory);
    real.setOption(QFileDialog::ShowDirsOnly);
    real.setLabelText(QFileDialog::Accept, okName);
    if (dialogHeight > 0)
        real.resize(real.sizeHint().width(), dialogHeight);
    if (dialogBottom >= 0) {
        // Across, centred over its window, as Qt places dialogs; its height on the screen is
        // designed.
        QWidget* over = window();
        PlaceByFrameWhenShown(&real, [this, over](const QRect& screen, const QRect& frame, bool) {
            const int centre = over ? over->frameGeometry().center().x() : screen.center().x();
            const int left =
                std::clamp(centre - frame.width() / 2, screen.left(),
                           std::max(screen.left(), screen.right() + 1 - frame.width()));
            return QPoint(left, screen.bottom() + 1 - dialogBottom - frame.height());
        });
    }
    const std::optional<QString> chosen = ask(this, real);
    if (!chosen)
        return false;
    QString dir = QDir::cleanPath(*chosen);
    while (dir.size() > 1 && (dir.endsWith(QLatin1Char('/')) || dir.endsWith(QLatin1Char('\\'))) &&
           !(dir.size() <= 3 && dir.at(1) == QLatin1Char(':')))
        dir.chop(1);
    directory = dir;
    return true;
}
