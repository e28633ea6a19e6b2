/*
 * Opens the real file, folder and message dialogs behind the PickerDialogs interface. standard()
 * hands out one shared instance. The file chooser lets a new name through only after the user
 * agrees to create the file.
 */
#include "PickerDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace {
class StandardPickerDialogs : public PickerDialogs {
public:
    QString chooseFolder(QWidget* parent, const QString& title, const QString& startFolder) override {
        return QFileDialog::getExistingDirectory(parent, title, startFolder);
    }

    QString chooseFile(QWidget* parent, const QString& nameFilter, const QString& startFile) override {
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(nameFilter);
        const QFileInfo start(startFile);
        dialog.setDirectory(start.absolutePath());
        // A name holding "*" or "?" is a pattern, not a file, so it is not put into the name
        // field.
        if (!start.fileName().contains(QLatin1Char('*')) && !start.fileName().contains(QLatin1Char('?')))
            dialog.selectFile(start.fileName());
        // A cancelled dialog gives the empty result.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        const QString chosen = dialog.selectedFiles().constFirst();
        // AnyFile mode accepts a typed name of a missing file, so that case needs the user's yes
        // before it is returned.
        if (!QFileInfo::exists(chosen)) {
            const auto answer =
                QMessageBox::question(parent, dialog.windowTitle(),
                                      QStringLiteral("%1\nThis file does not exist.\nDo you want to create it?")
                                          .arg(QFileInfo(chosen).fileName()));
            if (answer != QMessageBox::Yes)
                return QString();
        }
        return chosen;
    }

    void showMessage(QWidget* parent, const QString& caption, const QString& text) override {
        QMessageBox::warning(parent, caption, text);
    }
};
} // namespace

PickerDialogs& PickerDialogs::standard() {
    // A function-local static is built once, on the first call, and shared by every caller after
    // that.
    static StandardPickerDialogs dialogs;
    return dialogs;
}
