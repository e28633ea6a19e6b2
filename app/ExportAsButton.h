#pragma once

#include "ExportFile.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>

class MainWindowLogic;
class QPushButton;
class SettingsSaver;

// "Export as...": the menu of a button that writes the held reply as CSV, GPX, KML or GeoJSON. Each
// asks for the file (in the folder kept under "ExportAsMap", proposing the opened file's name or else
// the device), then builds and writes it on a thread of its own, so that a large reply does not stop
// the window. One export runs at a time; an error is shown in a box when it ends.
class ExportAsButton : public QObject {
    Q_OBJECT
public:
    // fileName proposes the name without extension; the formats come from the reply that logic holds.
    ExportAsButton(QPushButton& button, const MainWindowLogic& logic, SaveDialogFn ask, SettingsSaver& settings,
                   QString section, std::function<QString()> fileName);
    // Waits for an export that still runs.
    ~ExportAsButton() override;

    void Export(ExportFormat format);
    bool Busy() const { return thread_ != nullptr; }

signals:
    // An export has been written, or failed with error.
    void Finished(const QString& error);

private:
    void finish();

    const MainWindowLogic& logic_;
    SaveDialogFn ask_;
    SettingsSaver& settings_;
    QString section_;
    std::function<QString()> fileName_;
    std::unique_ptr<QThread> thread_;
    QString error_; // written by the export's thread, read once it has ended
};
