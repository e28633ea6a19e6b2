/*
 * Embeds a version record in the program and reads such records back, from this build or from
 * another program file. The record is one char array: a marker of 0x1D, a text and 0x1D, then a
 * body of entries that ends at the next 0x1D. TVersionInfo turns a decoded record into its fields.
 * Each read also stores the values in a list guarded by a mutex, so VersionKeyValues answers with
 * the last read by any instance. Before any read, VersionKeyValues gives "?" for every key.
 */
#include "VersionInfo.h"

#include "Environment.h"
#include "VersionRecord.h"

#include <QFile>
#include <QFileInfo>
#include <mutex>

namespace {
// The record starts with a marker so that it can be found in another program file. The marker is
// taken from this array at run time, so the binary holds no second copy that a search could hit.
[[gnu::used]] const char embeddedRecord[] = "\x1D"
                                            "Brimfold version record"
                                            "\x1D" BRIMFOLD_VERSION_RECORD_BODY;
// sizeof counts the text's terminating zero, and the extra 1 covers the second 0x1D. For a text of
// n characters, sizeof gives n + 1 and the length is n + 2: the 0x1D before the text, the text and
// the 0x1D after it.
constexpr qsizetype markerLength = qsizetype(sizeof("Brimfold version record")) + 1;

constexpr char recordEnd = '\x1D';
constexpr char entryEnd = '\x1E';
constexpr char valueStart = '\x1F';

// Guards lastValues, which every instance writes and VersionKeyValues reads.
std::mutex valuesLock;
QStringList lastValues;

QByteArray marker() {
    return QByteArray(embeddedRecord, markerLength);
}

// Body: entries "key 0x1F value 0x1E" up to the closing 0x1D.
VersionRecord decodeBody(const QByteArray& data, qsizetype from) {
    // Without a closing 0x1D the body counts as no record at all, not as an empty one.
    const qsizetype end = data.indexOf(recordEnd, from);
    if (end < 0)
        return std::nullopt;
    QHash<QString, QString> record;
    // The piece after the last 0x1E holds no 0x1F, so the check below drops it, as it drops any
    // other malformed entry.
    for (const QByteArray& entry : data.mid(from, end - from).split(entryEnd)) {
        const qsizetype sep = entry.indexOf(valueStart);
        if (sep < 0)
            continue;
        // The split is at the first 0x1F, so any later 0x1F stays in the value. A repeated key
        // keeps its last value, because QHash::insert replaces.
        record.insert(QString::fromUtf8(entry.left(sep)), QString::fromUtf8(entry.mid(sep + 1)));
    }
    return record;
}

void storeValues(const QStringList& values) {
    const std::lock_guard guard(valuesLock);
    lastValues = values;
}
} // namespace

const QStringList& VersionKeyNames() {
    static const QStringList names{
        QStringLiteral("CompanyName"),      QStringLiteral("FileDescription"), QStringLiteral("FileVersion"),
        QStringLiteral("InternalName"),     QStringLiteral("LegalCopyright"),  QStringLiteral("LegalTrademarks"),
        QStringLiteral("OriginalFilename"), QStringLiteral("ProductName"),     QStringLiteral("ProductVersion"),
        QStringLiteral("Comments"),         QStringLiteral("EMail"),           QStringLiteral("Website"),
        QStringLiteral("ExpirationDate")};
    return names;
}

QStringList VersionKeyValues() {
    const std::lock_guard guard(valuesLock);
    // The "?" list has one entry per key name, so it lines up with VersionKeyNames.
    if (lastValues.isEmpty())
        return QStringList(VersionKeyNames().size(), QStringLiteral("?"));
    return lastValues;
}

QString normaliseFileVersion(const QString& raw) {
    const QStringList parts = raw.split(QLatin1Char('.'));
    const auto part = [&parts](int i) { return i < parts.size() ? parts[i] : QString(); };
    // Part 3 (index 2) is skipped, and parts past the fourth are dropped. Each missing part gives
    // an empty string between the dots.
    return part(0) + QLatin1Char('.') + part(1) + QLatin1Char('.') + part(3);
}

VersionRecord embeddedVersionRecord() {
    // sizeof minus 1 leaves out the array's terminating zero, and decoding starts just past the
    // marker.
    return decodeBody(QByteArray::fromRawData(embeddedRecord, qsizetype(sizeof(embeddedRecord)) - 1), markerLength);
}

VersionRecord findVersionRecord(const QByteArray& fileContents) {
    // Only the first occurrence of the marker counts.
    const qsizetype at = fileContents.indexOf(marker());
    if (at < 0)
        return std::nullopt;
    return decodeBody(fileContents, at + markerLength);
}

QByteArray embeddedVersionRecordBytes() {
    return QByteArray(embeddedRecord, qsizetype(sizeof(embeddedRecord)) - 1);
}

TVersionInfo::TVersionInfo() {
    ReadVersionInfo(runningExecutablePath());
}

void TVersionInfo::ReadVersionInfo(const QString& ExeName) {
    const QString path = QFileInfo(ExeName).canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist, so such a path never takes the
    // embedded record.
    if (!path.isEmpty() && path == runningExecutablePath()) {
        readVersionRecord(embeddedVersionRecord());
        return;
    }
    QFile file(ExeName);
    if (!file.open(QIODevice::ReadOnly)) {
        readVersionRecord(std::nullopt);
        return;
    }
    // Program files are mapped rather than read; a file that cannot be mapped (a pipe) is read.
    const qint64 size = file.size();
    // A size of 0 skips the mapping and reads instead. fromRawData wraps the mapped bytes, and the
    // decoded strings are built as QStrings before the unmap below.
    if (uchar* mapped = size > 0 ? file.map(0, size) : nullptr) {
        readVersionRecord(findVersionRecord(QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), size)));
        file.unmap(mapped);
    } else {
        readVersionRecord(findVersionRecord(file.readAll()));
    }
}

void TVersionInfo::readVersionRecord(const VersionRecord& record) {
    QStringList values;
    // A key missing from the record gives an empty value. No record gives "?" for every key, so
    // FileVersion becomes "?..".
    for (const QString& name : VersionKeyNames())
        values << (record ? record->value(name) : QStringLiteral("?"));
    storeValues(values);

    // The indexes follow the order of VersionKeyNames. ExpirationDate, the last name, has no field
    // and only appears in the stored list. The stored list keeps FileVersion raw, while the field
    // is normalised.
    FCompanyName = values[0];
    FFileDescription = values[1];
    FFileVersion = normaliseFileVersion(values[2]);
    FInternalName = values[3];
    FLegalCopyright = values[4];
    FLegalTrademarks = values[5];
    FOriginalFilename = values[6];
    FProductName = values[7];
    FProductVersion = values[8];
    FComments = values[9];
    FEMail = values[10];
    FWebsite = values[11];
}

// The values are the last read by any instance, which need not be this one's.
void TVersionInfo::GetVersionInfo(QStringList& Names, QStringList& Values) const {
    Names.clear();
    Values.clear();
    Names << VersionKeyNames();
    Values << VersionKeyValues();
}
