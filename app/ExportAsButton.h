#pragma once

#include "ExportFile.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

class MainWindowLogic;
class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QWidget;
class SettingsSaver;

// "Export as...": the menu of a button that writes the held reply as CSV, CSV for Excel, GPX, KML or
// GeoJSON. Each asks for the file (in the folder kept under "ExportAsMap", proposing the name fileName
// gives), then builds and writes it on a thread of its own, so that a large reply does not stop the
// window, with its progress and Cancel beside the result pages while it runs. The window's other
// exports and copies run the same way (Run). One runs at a time; Cancel leaves the old file as it
// was; an error is shown in a box when it ends.
class ExportAsButton : public QObject {
    Q_OBJECT
public:
    // fileName proposes the name without extension; the formats come from the reply that logic holds.
    ExportAsButton(QPushButton& button, const MainWindowLogic& logic, SaveDialogFn ask, SettingsSaver& settings,
                   QString section, std::function<QString()> fileName);
    // Stops and waits for an export that still runs.
    ~ExportAsButton() override;

    // Shows the progress and Cancel while an export runs beside the tabs of pages (in the corner the
    // request's own busy panel shares), and hands "Saved FILE (SIZE)." to report when one is written.
    void showProgressBeside(QTabWidget& pages, std::function<void(const QString&)> report);

    void startExport(ExportFormat format);
    // The work of a write or a copy, run on a thread of its own: it may tell its progress (and stop
    // when told to, by throwing ExportCancelled) and gives the message to report ("Saved FILE (SIZE).",
    // or empty for none).
    using Work = std::function<QString(const ExportProgress& progress)>;
    // Runs work with label ("Exporting JSON...") and its progress and Cancel beside the pages; then
    // runs on the GUI thread once work has ended without an error and was not cancelled. False, and
    // nothing done, while another runs.
    bool run(const QString& label, Work work, std::function<void()> then = {});
    // Runs make as work above and puts the text it gives on the clipboard, then calls shown.
    void copyToClipboard(const QString& label, std::function<QString(const ExportProgress&)> make,
                         std::function<void()> shown);
    void Cancel();
    bool busy() const { return thread_ != nullptr; }

signals:
    // An export has been written (message "Saved FILE (SIZE)."), failed with error, or was cancelled
    // (both empty).
    void Finished(const QString& error, const QString& message);

private:
    void finish();
    void showProgress();

    const MainWindowLogic& logic_;
    SaveDialogFn ask_;
    SettingsSaver& settings_;
    QString section_;
    std::function<QString()> fileName_;
    std::function<void(const QString&)> report_;
    std::unique_ptr<QThread> thread_;
    // Written by the export's thread, read once it has ended.
    QString error_;
    QString message_;
    bool completed_ = false;
    std::function<void()> then_;
    std::atomic<int> permille_{0};
    std::atomic<bool> cancel_{false};

    QWidget* panel_ = nullptr;
    QLabel* label_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QTimer* timer_ = nullptr;
};
