// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Non-visual components. They sit in a window description like controls, so they are widgets
// that are never shown.

#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class TComponent : public QWidget
{
    Q_OBJECT
public:
    explicit TComponent(QWidget* parent = nullptr);
};

// Ticks on the window thread, also when started or stopped from another thread.
class TTimer : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(int Interval READ Interval WRITE setInterval)
public:
    explicit TTimer(QWidget* parent = nullptr);
    int Interval() const { return interval; }
    void setInterval(int ms);
    void Start(); // does nothing when running
    void Stop();  // does nothing when stopped
    bool Running() const;
signals:
    void OnTimer();

private:
    QTimer* timer;
    int interval = 1000;
};

class TSystemOpenDialog : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE setTitle)
    Q_PROPERTY(QString OKName READ OKName WRITE setOKName)
    Q_PROPERTY(QString DefaultExt READ DefaultExt WRITE setDefaultExt)
    Q_PROPERTY(QString FileName READ FileName WRITE setFileName)
    // Name filters offered, the first chosen at opening ("Sound files (*.wav *.flac)"); their
    // patterns match in any letter case. None offers every file.
    Q_PROPERTY(QStringList Filters READ Filters WRITE setFilters)
public:
    explicit TSystemOpenDialog(QWidget* parent = nullptr) : TComponent(parent) {}
    // Shows the dialog; true when a file was confirmed. A confirmed name without extension
    // that is no existing file gets "." and DefaultExt.
    bool Execute();

    QString Title() const { return title; }
    void setTitle(const QString& t) { title = t; }
    QString OKName() const { return okName; }
    void setOKName(const QString& t) { okName = t; }
    QString DefaultExt() const { return defaultExt; }
    void setDefaultExt(const QString& t) { defaultExt = t; }
    QString FileName() const { return fileName; }
    void setFileName(const QString& t) { fileName = t; }
    QStringList Filters() const { return filters; }
    void setFilters(const QStringList& f) { filters = f; }

private:
    QString title, okName, defaultExt, fileName;
    QStringList filters;
};

class TChangeDirDialog : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE setTitle)
    Q_PROPERTY(QString OKName READ OKName WRITE setOKName)
    Q_PROPERTY(QString Directory READ Directory WRITE setDirectory)
    Q_PROPERTY(int DialogHeight READ DialogHeight WRITE setDialogHeight)
    // The frame's lower edge, counted from the screen's bottom; -1 leaves the place to Qt.
    Q_PROPERTY(int DialogBottom READ DialogBottom WRITE setDialogBottom)
public:
    explicit TChangeDirDialog(QWidget* parent = nullptr) : TComponent(parent) {}
    // Shows the dialog, starting at Directory (DialogStartFolder() when empty); true when a
    // folder was confirmed. Directory then has no trailing separator unless it is a root.
    // The process's current folder is never changed.
    bool Execute();

    QString Title() const { return title; }
    void setTitle(const QString& t) { title = t; }
    QString OKName() const { return okName; }
    void setOKName(const QString& t) { okName = t; }
    QString Directory() const { return directory; }
    void setDirectory(const QString& d) { directory = d; }
    int DialogHeight() const { return dialogHeight; }
    void setDialogHeight(int h) { dialogHeight = h; }
    int DialogBottom() const { return dialogBottom; }
    void setDialogBottom(int b) { dialogBottom = b; }

private:
    QString title, okName, directory;
    int dialogHeight = 0;
    int dialogBottom = -1;
};

// The folder the file and folder dialogs open in while they have no file or folder of their own
// yet; empty (the default) means the current folder. A start from the desktop, whose current
// folder holds the settings, points them at the user's music folder.
void SetDialogStartFolder(const QString& folder);
QString DialogStartFolder();

// Tests: answer the dialogs instead of showing them. The answer gets the dialog and returns the
// chosen path, or nothing for a cancelled dialog. An empty function restores the real dialogs.
using DialogAnswer = std::function<std::optional<QString>(TComponent* dialog)>;
void SetDialogAnswer(DialogAnswer answer);
