#pragma once

#include "ServiceClient.h"

#include <QObject>
#include <QString>
#include <functional>

class QMimeData;
class QPushButton;
class QWidget;

// The window's ways to open a saved reply: its "Open reply..." button, Ctrl+O, and a single file
// dropped anywhere on the window. A file that cannot be read is reported and changes nothing else;
// one that can is handed on to be loaded. While the button is disabled (a request or an open runs)
// nothing is opened and drops are refused. The window's title names the file of the held reply.
class ReplyOpener : public QObject {
    Q_OBJECT
public:
    using OpenDialogFn = std::function<QString(const QString& folder)>;
    // load takes a file that can be read; report shows why a file cannot be.
    ReplyOpener(QWidget& window, QPushButton& button, std::function<void(const QString& path)> load,
                std::function<void(const QString& message)> report);

    // Asks for a file and opens it.
    void ask();
    // Opens the file at path, as if chosen in the dialog.
    void open(const QString& path);
    // Where the cap on a file's size comes from (the window's settings); without it, the default cap.
    void setReplyCap(std::function<ReplyCap()> cap) { cap_ = std::move(cap); }
    // Replaces the open dialog (tests); an empty function restores the file dialog.
    void setOpenDialog(OpenDialogFn dialog) { dialog_ = std::move(dialog); }
    // The title with the file's name in front, or the usual title for an empty path.
    void showOpenedFile(const QString& path);

    // The local file that a drag carries, or empty unless it carries exactly one.
    static QString draggedFile(const QMimeData* mime);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString askPath();

    QWidget& window_;
    QPushButton& button_;
    std::function<void(const QString&)> load_;
    std::function<void(const QString&)> report_;
    OpenDialogFn dialog_;
    std::function<ReplyCap()> cap_;
    QString folder_; // of the file opened last
    QString usualTitle_;
};
