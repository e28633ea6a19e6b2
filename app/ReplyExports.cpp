/*
 * Turns the window's reply into files and clipboard text. Each export asks for a path through
 * asker(), which goes to the dialog set by tests or else to the file dialog, and then hands a job
 * to ExportAsButton. Each job captures the JSON reply or the shared table by value, so the worker
 * uses what was held when the job started. Copies call showClipboardNotice when they are done.
 */
#include "ReplyExports.h"

#include "ExportAsButton.h"
#include "FileDialogs.h"
#include "FrmSplash1.h"
#include "LogTableView.h"
#include "MainWindowLogic.h"

ReplyExports::ReplyExports(QWidget& window, QPushButton& exportAsButton, const MainWindowLogic& logic,
                           const LogTableView& table, SettingsSaver& settings, QString section,
                           std::function<QString()> device, std::function<QString()> exportAsName)
    : window_(window), logic_(logic), table_(table), settings_(settings), section_(std::move(section)),
      device_(std::move(device)) {
    // Built in the body because asker() captures this; the button becomes the owner of exportAs_.
    exportAs_ = new ExportAsButton(exportAsButton, logic_, asker(), settings_, section_, std::move(exportAsName));
}

void ReplyExports::showProgressBeside(QTabWidget& pages, std::function<void(const QString&)> report) {
    exportAs_->showProgressBeside(pages, std::move(report));
}

QString ReplyExports::askSavePath(const ExportDialog& dialog, const QString& folder, const QString& fileName) {
    // An empty saveDialog_ falls back to the file dialog, parented to the window.
    return saveDialog_ ? saveDialog_(dialog, folder, fileName) : askSaveFile(&window_, dialog, folder, fileName);
}

void ReplyExports::exportJson(const ExportDialog& dialog) {
    const QString path =
        askExportPath(asker(), dialog, settings_, section_, QStringLiteral("JsonExportMap"), device_());
    // An empty path means nothing is written.
    if (!path.isEmpty())
        exportAs_->run(QStringLiteral("Exporting JSON..."), [path, reply = logic_.jsonResp()](const auto& progress) {
            return savedMessage(path, writeJsonExport(path, reply, progress));
        });
}

void ReplyExports::exportTsf(const ExportDialog& dialog) {
    const QString path = askExportPath(asker(), dialog, settings_, section_, QStringLiteral("TSFExportMap"), device_());
    if (!path.isEmpty())
        exportAs_->run(QStringLiteral("Exporting TSF..."),
                       [path, table = table_.tableModel()->sharedTable()](const auto& progress) {
                           return savedMessage(path, writeTsfExport(path, *table, progress));
                       });
}

void ReplyExports::copyJson() {
    exportAs_->copyToClipboard(
        QStringLiteral("Copying JSON..."), [reply = logic_.jsonResp()](const auto&) { return reply.toString(); },
        [this] { showClipboardNotice(); });
}

void ReplyExports::copyTsf() {
    exportAs_->copyToClipboard(
        QStringLiteral("Copying TSF..."),
        [table = table_.tableModel()->sharedTable()](const auto& progress) {
            return tsfClipboardText(*table, progress);
        },
        [this] { showClipboardNotice(); });
}

// Shown again while it shows, the notice only comes to the front: it still hides 1.5 s after it
// first appeared.
void ReplyExports::showClipboardNotice() {
    // Without a notice set, a copy completes silently.
    if (!notice_)
        return;
    notice_->show();
    notice_->raise();
}
