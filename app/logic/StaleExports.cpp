/*
 * Collects the folders the export dialogs remember and clears stale export files from them on a
 * pool thread, away from the GUI thread.
 */
#include "StaleExports.h"

#include "IniFile.h"
#include "ReplacedFile.h"
#include "WorkerPriority.h"

#include <QThreadPool>

QStringList exportDialogFolders(IniFile& ini, const QString& section) {
    const NamedSettings settings(section, &ini);
    QStringList folders;
    for (const char* key : {"JsonExportMap", "TSFExportMap", "ExportAsMap"}) {
        const QString folder = settings.LoadRegString(QLatin1String(key), QString(), false);
        // Empty values and duplicates are skipped, so two dialogs sharing a folder scan it once.
        if (!folder.isEmpty() && !folders.contains(folder))
            folders << folder;
    }
    return folders;
}

void removeStaleExportFilesLater(const QStringList& folders) {
    if (folders.isEmpty())
        return;
    QThreadPool::globalInstance()->start([folders] {
        yieldToGuiThread();
        for (const QString& folder : folders)
            removeStaleExportFiles(folder);
    });
}
