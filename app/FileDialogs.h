#pragma once

#include "ExportFile.h"

#include <QString>

class QFileDialog;
class QWidget;

// The window's open and save dialogs show their files in detail (name, size, type, date modified) and
// open large enough to show those columns whole.
void showFileDetails(QFileDialog& dialog);

// The save dialog of an export over parent: opens in folder proposing fileName; empty when cancelled.
QString askSaveFile(QWidget* parent, const ExportDialog& dialog, const QString& folder, const QString& fileName);
