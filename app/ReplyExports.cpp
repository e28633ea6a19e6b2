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
    exportAs_ = new ExportAsButton(exportAsButton, logic_, asker(), settings_, section_, std::move(exportAsName));
}

void ReplyExports::showProgressBeside(QTabWidget& pages, std::function<void(const QString&)> report) {
    exportAs_->ShowProgressBeside(pages, std::move(report));
}

QString ReplyExports::askSavePath(const ExportDialog& dialog, const QString& folder, const QString& fileName) {
    return saveDialog_ ? saveDialog_(dialog, folder, fileName) : AskSaveFile(&window_, dialog, folder, fileName);
}

void ReplyExports::exportJson(const ExportDialog& dialog) {
    const QString path =
        AskExportPath(asker(), dialog, settings_, section_, QStringLiteral("JsonExportMap"), device_());
    if (!path.isEmpty())
        exportAs_->Run(QStringLiteral("Exporting JSON..."), [path, reply = logic_.JsonResp()](const auto& progress) {
            return SavedMessage(path, WriteJsonExport(path, reply, progress));
        });
}

void ReplyExports::exportTsf(const ExportDialog& dialog) {
    const QString path = AskExportPath(asker(), dialog, settings_, section_, QStringLiteral("TSFExportMap"), device_());
    if (!path.isEmpty())
        exportAs_->Run(QStringLiteral("Exporting TSF..."),
                       [path, table = table_.tableModel()->sharedTable()](const auto& progress) {
                           return SavedMessage(path, WriteTsfExport(path, *table, progress));
                       });
}

void ReplyExports::copyJson() {
    exportAs_->CopyToClipboard(
        QStringLiteral("Copying JSON..."), [reply = logic_.JsonResp()](const auto&) { return reply.toString(); },
        [this] { showClipboardNotice(); });
}

void ReplyExports::copyTsf() {
    exportAs_->CopyToClipboard(
        QStringLiteral("Copying TSF..."),
        [table = table_.tableModel()->sharedTable()](const auto& progress) {
            return TsfClipboardText(*table, progress);
        },
        [this] { showClipboardNotice(); });
}

// Shown again while it shows, the notice only comes to the front: it still hides 1.5 s after it
// first appeared.
void ReplyExports::showClipboardNotice() {
    if (!notice_)
        return;
    notice_->show();
    notice_->raise();
}
