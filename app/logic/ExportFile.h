#pragma once

#include "ExportFormats.h"
#include "ReplyText.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <string_view>
#include <utility>

class ColumnList;
class LogTable;
class SettingsSaver;

// Line ends made CR LF on the way to a file: CR LF, a lone CR and a lone LF each end a line, and a
// last line without an end gets one; an empty text stays empty. Bytes may come in pieces of any size
// (the line ends are ASCII in UTF-8 and Windows-1252 alike).
class CrLfWriter {
public:
    using Sink = std::function<void(std::string_view bytes)>;
    explicit CrLfWriter(Sink sink) : sink_(std::move(sink)) {}

    void write(std::string_view bytes);
    void finish();

private:
    Sink sink_;
    bool afterCr_ = false;  // the last byte was a CR: a LF next belongs to it
    bool lineOpen_ = false; // bytes were written since the last line end
};

// The reply as exported: UTF-8 without a byte-order mark, every line ended by CR LF.
QByteArray jsonExportBytes(const QString& text);

// Writes the reply text to path, UTF-8 with CR LF line ends. The file is replaced only when it was
// written completely. Throws Exception naming the file when it cannot be written.
void writeJsonExport(const QString& path, const QString& text);
// The same for a reply held as UTF-8, written from its bytes; gives the file's size. progress is told
// how far it is and may stop it (ExportCancelled is thrown then, and the old file stays as it was).
qint64 writeJsonExport(const QString& path, const ReplyText& text, const ExportProgress& progress = {});
// Writes the table's TSF text to path in Windows-1252 with CR LF line ends, streamed row by row, and
// replaced as a whole; gives the file's size. progress as above. Throws Exception naming the file when
// it cannot be written.
qint64 writeTsfExport(const QString& path, const LogTable& table, const ExportProgress& progress = {});
// The table's TSF text, as the TSF clipboard button copies it, made with progress as above.
QString tsfClipboardText(const LogTable& table, const ExportProgress& progress = {});

// Writes the reply (the held text) in one of the export formats to path, built from the reply's own
// characters, streamed, and replaced as a whole; gives the file's size. progress is told how far it
// is and may stop it (ExportCancelled is thrown then, and the old file stays as it was). Throws
// Exception when the reply is not one JSON value or the file cannot be written (naming the file).
qint64 writeFormatExport(const QString& path, const ReplyText& reply, ExportFormat format,
                         const ExportOptions& options = {}, const ExportProgress& progress = {});
// "Saved /path/file.gpx (1,234 KB)."
QString savedMessage(const QString& path, qint64 bytes);

// A save dialog: its title, the file types offered ("JSON (*.json)") and the extension added to a
// name typed without one.
struct ExportDialog {
    QString title;
    QStringList filters;
    QString defaultSuffix;
};
// The name an export proposes: the opened file's name without its extension, or else the device.
QString exportFileName(const QString& openedFile, const QString& device);
// The earliest and the latest date ("yyyy-MM-dd") of the table's "StationDT" times; empty when none
// reads as a time.
std::pair<QString, QString> stationPeriod(const LogTable& table, const ColumnList& columns);
// The name "Export as..." proposes: the opened file's name without its extension, or else the device
// and the period of its records, "DEVEUI_FROM_TO" (the device alone when there is no time).
QString exportAsFileName(const QString& openedFile, const QString& device, const std::pair<QString, QString>& period);

// The save dialog of a format ("Export CSV", "CSV (*.csv)", "csv").
ExportDialog formatExportDialog(ExportFormat format);
// The format's name as a menu shows it ("CSV", "GPX", "KML", "GeoJSON").
QString exportFormatTitle(ExportFormat format);

// Asks for a file, opening in folder and proposing fileName; an empty result means cancelled.
using SaveDialogFn = std::function<QString(const ExportDialog& dialog, const QString& folder, const QString& fileName)>;

// Asks for the export file in the folder kept under folderSetting of section, proposing fileName, and
// keeps the chosen file's folder (with its trailing "/") there, through settings: a folder that cannot
// be kept does not stop the export. Empty when the user cancels; nothing is stored then.
QString askExportPath(const SaveDialogFn& ask, const ExportDialog& dialog, SettingsSaver& settings,
                      const QString& section, const QString& folderSetting, const QString& fileName);
