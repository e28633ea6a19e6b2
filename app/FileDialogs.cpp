/*
 * Opens file dialogs in detail view at a size that fits the screen, and runs the save dialog of an
 * export.
 */
#include "FileDialogs.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>

void showFileDetails(QFileDialog& dialog) {
    dialog.setViewMode(QFileDialog::Detail);
    QSize size(960, 600);
    // The dialog starts at 960 x 600, shrinks to nine tenths of the screen's available area, and
    // never goes below 640 x 400. On a 1000 x 700 area it opens at 900 x 600.
    if (const QScreen* screen = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize() * 9 / 10);
    dialog.resize(size.expandedTo(QSize(640, 400)));
}

QString askSaveFile(QWidget* parent, const ExportDialog& dialog, const QString& folder, const QString& fileName) {
    QFileDialog box(parent, dialog.title, folder);
    box.setAcceptMode(QFileDialog::AcceptSave);
    box.setFileMode(QFileDialog::AnyFile);
    box.setNameFilters(dialog.filters);
    box.setDefaultSuffix(dialog.defaultSuffix);
    box.selectFile(fileName);
    showFileDetails(box);
    // Empty when the dialog was cancelled or returned no file.
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty())
        return QString();
    return box.selectedFiles().first();
}
