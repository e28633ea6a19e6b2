/*
 * Builds the export files and names. CrLfWriter normalises line ends into a sink and keeps the
 * state of a CR across pieces, so text can be fed in any split. The JSON and TSF writers stream
 * through it into a ReplacedFile, committed only at the end. PieceProgress reports thousandths of
 * the expected size after each piece and throws to cancel, which leaves the function before
 * commit. The other functions choose dialog titles, filters and proposed file names, and
 * askExportPath keeps the chosen folder in the settings.
 */
#include "ExportFile.h"

#include "Ansi.h"
#include "IniFile.h"
#include "LogTable.h"
#include "ReplacedFile.h"
#include "ReplySummary.h"
#include "SettingsSaver.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>

void CrLfWriter::write(std::string_view bytes) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // Runs of other bytes are not copied one by one; they are written as one substring when a
        // line end or the end of the piece is reached.
        if (c != '\r' && c != '\n') {
            afterCr_ = false;
            continue;
        }
        if (i > start)
            sink_(bytes.substr(start, i - start));
        start = i + 1;
        // afterCr_ outlives the call, so a CR that ends one piece and an LF that starts the next
        // still make one CR LF. For example, "a\r" then "\nb" gives "a", "\r\n", "b", and finish
        // adds the final "\r\n".
        if (c == '\n' && afterCr_) { // the LF of a CR LF already written
            afterCr_ = false;
            continue;
        }
        sink_("\r\n");
        afterCr_ = c == '\r';
        lineOpen_ = false;
    }
    if (start < bytes.size()) {
        sink_(bytes.substr(start));
        lineOpen_ = true;
    }
}

void CrLfWriter::finish() {
    // Only an unterminated last line gets an end, so empty input stays empty and text that already
    // ends with a break gets no second one.
    if (lineOpen_)
        sink_("\r\n");
    lineOpen_ = false;
    afterCr_ = false;
}

namespace {

// 1 << 20 = 1,048,576 UTF-16 units per piece; the JSON byte writer uses the same count in bytes.
constexpr qsizetype kPieceChars = 1 << 20;

// Feeds the text as UTF-8 in pieces, never splitting a surrogate pair.
void feedUtf8(const QString& text, CrLfWriter& out) {
    for (qsizetype from = 0; from < text.size();) {
        qsizetype n = std::min(kPieceChars, text.size() - from);
        // When a piece would end on a high surrogate and more text follows, it is cut one unit
        // shorter. The pair then goes into the next piece, and toUtf8 never sees half of it.
        if (from + n < text.size() && text.at(from + n - 1).isHighSurrogate())
            --n;
        const QByteArray piece = QStringView(text).mid(from, n).toUtf8();
        out.write(std::string_view(piece.constData(), std::size_t(piece.size())));
        from += n;
    }
    out.finish();
}

// Tells progress how far the bytes written are along the whole (an estimate for a table), once a
// piece; throws ExportCancelled when it says stop.
class PieceProgress {
public:
    PieceProgress(const ExportProgress& progress, double total) : progress_(progress), total_(std::max(total, 1.0)) {}
    void add(std::size_t bytes) {
        done_ += double(bytes);
        // Progress is reported in thousandths, kept between 1 and 999 so an estimate that is too
        // high or too low never shows 0 or done. For example, 500 of 2000 bytes gives 250. total_
        // is at least 1, so an empty source never divides by zero.
        if (progress_ && !progress_(int(std::clamp(1000.0 * done_ / total_, 1.0, 999.0))))
            throw ExportCancelled();
    }

private:
    const ExportProgress& progress_;
    const double total_;
    double done_ = 0;
};

// What the table's TSF text takes, about: its texts and a TAB per cell, CR LF per row.
double tsfEstimate(const LogTable& table) {
    // colCount + 2 per row allows one TAB per cell plus the two bytes of CR LF.
    return double(table.textBytes()) + double(table.rowCount()) * double(table.colCount() + 2);
}

} // namespace

QByteArray jsonExportBytes(const QString& text) {
    QByteArray bytes;
    CrLfWriter out([&bytes](std::string_view piece) { bytes.append(piece.data(), qsizetype(piece.size())); });
    feedUtf8(text, out);
    return bytes;
}

void writeJsonExport(const QString& path, const QString& text) {
    ReplacedFile target(path);
    CrLfWriter out([&target](std::string_view piece) { target.write(piece); });
    feedUtf8(text, out);
    target.commit();
}

qint64 writeJsonExport(const QString& path, const ReplyText& text, const ExportProgress& progress) {
    ReplacedFile target(path);
    qint64 written = 0;
    CrLfWriter out([&target, &written](std::string_view piece) {
        target.write(piece);
        written += qint64(piece.size());
    });
    const QByteArray& bytes = text.utf8();
    PieceProgress told(progress, double(bytes.size()));
    // Pieces are cut by byte count and may split a multi-byte UTF-8 character. CrLfWriter only
    // looks for CR and LF, so the bytes come out unchanged.
    for (qsizetype from = 0; from < bytes.size(); from += kPieceChars) {
        const qsizetype n = std::min(kPieceChars, bytes.size() - from);
        out.write(std::string_view(bytes.constData() + from, std::size_t(n)));
        told.add(std::size_t(n));
    }
    out.finish();
    target.commit();
    return written;
}

qint64 writeTsfExport(const QString& path, const LogTable& table, const ExportProgress& progress) {
    ReplacedFile target(path);
    qint64 written = 0;
    CrLfWriter out([&target, &written](std::string_view piece) {
        target.write(piece);
        written += qint64(piece.size());
    });
    PieceProgress told(progress, tsfEstimate(table));
    // The table's text is ASCII (the reply's other characters became "_" before it was turned into a
    // table), so its UTF-8 pieces are its Windows-1252 bytes; any other piece is converted.
    table.writeTSF([&out, &told](std::string_view piece) {
        told.add(piece.size());
        for (const char c : piece) {
            // One byte of 0x80 or more sends the whole piece through UTF-8 decoding and toAnsi;
            // pieces that are all ASCII are written as they are.
            if (static_cast<unsigned char>(c) >= 0x80) {
                const QByteArray ansi = toAnsi(QString::fromUtf8(piece.data(), qsizetype(piece.size())));
                out.write(std::string_view(ansi.constData(), std::size_t(ansi.size())));
                return;
            }
        }
        out.write(piece);
    });
    out.finish();
    target.commit();
    return written;
}

QString tsfClipboardText(const LogTable& table, const ExportProgress& progress) {
    QByteArray utf8;
    PieceProgress told(progress, tsfEstimate(table));
    // The clipboard text keeps the table's own line ends and UTF-8, with no CrLfWriter or ANSI
    // conversion.
    table.writeTSF([&utf8, &told](std::string_view piece) {
        utf8.append(piece.data(), qsizetype(piece.size()));
        told.add(piece.size());
    });
    return QString::fromUtf8(utf8);
}

qint64 writeFormatExport(const QString& path, const ReplyText& reply, ExportFormat format, const ExportOptions& options,
                         const ExportProgress& progress) {
    ExportReader reader(reply.utf8(), progress);
    ReplacedFile target(path);
    qint64 bytes = 0;
    // writeExport produces the bytes itself; they go to the file unchanged, and their sizes are
    // summed to give the result.
    writeExport(reader, format, options, [&target, &bytes](std::string_view piece) {
        target.write(piece);
        bytes += qint64(piece.size());
    });
    target.commit();
    return bytes;
}

QString savedMessage(const QString& path, qint64 bytes) {
    return QStringLiteral("Saved %1 (%2).").arg(QDir::toNativeSeparators(path), byteSizeText(bytes, QLocale()));
}

QString exportFileName(const QString& openedFile, const QString& device) {
    return openedFile.isEmpty() ? device : QFileInfo(openedFile).completeBaseName();
}

std::pair<QString, QString> stationPeriod(const LogTable& table, const ColumnList& columns) {
    const int col = columns.indexOf(QStringLiteral("StationDT"));
    // A missing StationDT column, or one past the table's last column, gives an empty pair and no
    // period.
    if (col < 0 || col >= table.colCount())
        return {};
    std::string_view first;
    std::string_view last;
    // Accepts only the 19-character form "yyyy-MM-dd HH:mm:ss" made of digits. In that fixed form,
    // comparing the strings orders them by time.
    const auto isTime = [](std::string_view s) {
        if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':')
            return false;
        for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
            if (s[i] < '0' || s[i] > '9')
                return false;
        return true;
    };
    // Row 0 is not looked at; cells that do not read as a time are skipped.
    for (int r = 1; r < table.rowCount(); ++r) {
        const std::string_view cell = table.cellUtf8(col, r);
        if (!isTime(cell))
            continue;
        if (first.empty() || cell < first)
            first = cell;
        if (last.empty() || cell > last)
            last = cell;
    }
    if (first.empty())
        return {};
    // The first 10 characters of each bound are its "yyyy-MM-dd" date. The views point into the
    // table's cells, so they are copied into QStrings here.
    return {QString::fromLatin1(first.data(), 10), QString::fromLatin1(last.data(), 10)};
}

QString exportAsFileName(const QString& openedFile, const QString& device, const std::pair<QString, QString>& period) {
    // An opened file's name wins over the device and period; without a period the device alone is
    // used.
    if (!openedFile.isEmpty() || period.first.isEmpty())
        return exportFileName(openedFile, device);
    return QStringLiteral("%1_%2_%3").arg(device, period.first, period.second);
}

QString exportFormatTitle(ExportFormat format) {
    switch (format) {
    case ExportFormat::Csv:
        return QStringLiteral("CSV");
    case ExportFormat::CsvExcel:
        return QStringLiteral("CSV for Excel");
    case ExportFormat::Gpx:
        return QStringLiteral("GPX");
    case ExportFormat::Kml:
        return QStringLiteral("KML");
    case ExportFormat::GeoJson:
        return QStringLiteral("GeoJSON");
    }
    return QString();
}

ExportDialog formatExportDialog(ExportFormat format) {
    // clang-format off
    switch (format) {
    case ExportFormat::Csv:     return {QStringLiteral("Export CSV"), {QStringLiteral("CSV (*.csv)")}, QStringLiteral("csv")};
    case ExportFormat::CsvExcel: return {QStringLiteral("Export CSV for Excel"), {QStringLiteral("CSV (*.csv)")},
                                         QStringLiteral("csv")};
    case ExportFormat::Gpx:     return {QStringLiteral("Export GPX"), {QStringLiteral("GPX (*.gpx)")}, QStringLiteral("gpx")};
    case ExportFormat::Kml:     return {QStringLiteral("Export KML"), {QStringLiteral("KML (*.kml)")}, QStringLiteral("kml")};
    case ExportFormat::GeoJson: return {QStringLiteral("Export GeoJSON"), {QStringLiteral("GeoJSON (*.geojson)")},
                                        QStringLiteral("geojson")};
    }
    // clang-format on
    return {};
}

QString askExportPath(const SaveDialogFn& ask, const ExportDialog& dialog, SettingsSaver& settings,
                      const QString& section, const QString& folderSetting, const QString& fileName) {
    // The last folder kept for this section is read; a folder never kept gives an empty string,
    // which the dialog function receives as is.
    const QString folder = NamedSettings(section, &settings.ini()).LoadRegString(folderSetting, QString(), false);
    const QString path = ask(dialog, folder, fileName);
    if (path.isEmpty())
        return QString();
    QString chosenFolder = QFileInfo(path).absolutePath();
    // absolutePath ends with "/" only for a root folder. The check keeps "/" from becoming "//"
    // while still giving every other folder its trailing "/".
    if (!chosenFolder.endsWith(QLatin1Char('/')))
        chosenFolder += QLatin1Char('/');
    // The folder is stored through the settings saver only after a file was chosen; a cancelled
    // dialog returned earlier and left the setting unchanged.
    settings.save(
        [&](IniFile& ini) { NamedSettings(section, &ini).SaveRegString(folderSetting, chosenFolder, false); });
    return path;
}
