#pragma once

#include <QString>
#include <QStringList>

class IniFile;

// The folders the window's export dialogs remember in section (JSON, TSF, "Export as..."), each once.
QStringList exportDialogFolders(IniFile& ini, const QString& section);

// Removes the temporary files that killed exports left in folders (removeStaleExportFiles), on a
// thread of the application's pool: a folder on a slow or gone network share keeps no window waiting.
void removeStaleExportFilesLater(const QStringList& folders);
