// SPDX-License-Identifier: GPL-3.0-or-later
// Another program's window to drag files from, as from a file manager, for tests of the whole
// program on X (the drag goes over the X server's drag-and-drop protocol, XDND):
//
//   drag_source PATH...
//
// shows a window titled "Drag source"; a press of the left mouse button on it starts a drag of
// PATH... as file URLs, in that order. It prints a line "dragging" when the drag begins, a line
// "over copy" when a target has taken it for a copy, and, when the drag has ended, a line
// "copied" or "refused"; then it exits with 0 or 1.

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {
class Source : public QWidget
{
public:
    explicit Source(QList<QUrl> urls) : urls(std::move(urls))
    {
        setWindowTitle(QStringLiteral("Drag source"));
        resize(160, 120);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls(urls);
        drag->setMimeData(data);
        connect(drag, &QDrag::actionChanged, this, [](Qt::DropAction action) {
            if (action == Qt::CopyAction) {
                std::puts("over copy");
                std::fflush(stdout);
            }
        });
        std::puts("dragging");
        std::fflush(stdout);
        const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
        std::puts(done == Qt::CopyAction ? "copied" : "refused");
        std::fflush(stdout);
        QApplication::exit(done == Qt::CopyAction ? 0 : 1);
    }

private:
    QList<QUrl> urls;
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QList<QUrl> urls;
    for (const QString& path : QApplication::arguments().mid(1))
        urls << QUrl::fromLocalFile(path);
    Source source(urls);
    source.show();
    return app.exec();
}
