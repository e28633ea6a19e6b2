#include "FileDialogs.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>

void ShowFileDetails(QFileDialog& dialog) {
    dialog.setViewMode(QFileDialog::Detail);
    QSize size(960, 600);
    if (const QScreen* screen = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize() * 9 / 10);
    dialog.resize(size.expandedTo(QSize(640, 400)));
}
