#pragma once

#include "ExportFile.h"

#include <QString>
#include <functional>

class ExportAsButton;
class LogTableView;
class MainWindowLogic;
class QPushButton;
class QTabWidget;
class QWidget;
class SettingsSaver;
class TfrmSplash1;

// What the window writes or copies of the reply it holds: Export JSON and Export TSF (each asking for
// its file in the folder kept under its own key), the two clipboard copies with their notice, and
// "Export as...". All of them run on a worker thread, one at a time, with their progress and Cancel
// beside the result pages (ExportAsButton).
class ReplyExports {
public:
    // device gives the DevEUI the files are named after; exportAsName the name "Export as..." proposes.
    ReplyExports(QWidget& window, QPushButton& exportAsButton, const MainWindowLogic& logic, const LogTableView& table,
                 SettingsSaver& settings, QString section, std::function<QString()> device,
                 std::function<QString()> exportAsName);

    ExportAsButton& exportAs() { return *exportAs_; }
    // Shows the progress beside the pages and hands "Saved FILE (SIZE)." to report.
    void showProgressBeside(QTabWidget& pages, std::function<void(const QString&)> report);

    void exportJson(const ExportDialog& dialog);
    void exportTsf(const ExportDialog& dialog);
    void copyJson();
    void copyTsf();

    // The notice shown after a copy to the clipboard.
    void setClipboardNotice(TfrmSplash1* notice) { notice_ = notice; }
    // Replaces the save dialog (tests); an empty function restores the file dialog.
    void setSaveDialog(SaveDialogFn dialog) { saveDialog_ = std::move(dialog); }

private:
    QString askSavePath(const ExportDialog& dialog, const QString& folder, const QString& fileName);
    SaveDialogFn asker() {
        return [this](auto&&... a) { return askSavePath(a...); };
    }
    void showClipboardNotice();

    QWidget& window_;
    const MainWindowLogic& logic_;
    const LogTableView& table_;
    SettingsSaver& settings_;
    QString section_;
    std::function<QString()> device_;
    TfrmSplash1* notice_ = nullptr;
    SaveDialogFn saveDialog_;
    ExportAsButton* exportAs_ = nullptr; // a child of its button
};
