#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// The string fields of a version record, key name -> value. No value (std::nullopt) stands for a
// file without a record; a key missing from a record reads as empty.
using VersionRecord = std::optional<QHash<QString, QString>>;

// The version record that the build embeds in every program linked with this library: the project
// version (with a fourth, build number part as FileVersion) and the thirteen keys.
//
// ReadVersionInfo(ExeName) takes the embedded record when ExeName is the running executable. Any
// other file is searched for an embedded record (so one of our programs can read another's); a file
// that cannot be read or holds none gives "?" in every field.
class TVersionInfo {
public:
    // Reads the record of the running executable, as a window's copy does when it is created.
    TVersionInfo();

    void ReadVersionInfo(const QString& ExeName);
    // Fills the fields from a raw record; also updates VersionKeyValues.
    void readVersionRecord(const VersionRecord& record);
    // Clears both lists, then appends the thirteen key names and their current values.
    void GetVersionInfo(QStringList& Names, QStringList& Values) const;

    const QString& CompanyName() const { return FCompanyName; }
    const QString& FileDescription() const { return FFileDescription; }
    // Parts 1, 2 and 4 of the raw value: 2.3.1.42 gives 2.3.42.
    const QString& FileVersion() const { return FFileVersion; }
    const QString& InternalName() const { return FInternalName; }
    const QString& LegalCopyright() const { return FLegalCopyright; }
    const QString& LegalTrademarks() const { return FLegalTrademarks; }
    const QString& OriginalFilename() const { return FOriginalFilename; }
    const QString& ProductName() const { return FProductName; }
    const QString& ProductVersion() const { return FProductVersion; }
    const QString& Comments() const { return FComments; }
    const QString& EMail() const { return FEMail; }
    const QString& Website() const { return FWebsite; }

private:
    QString FProductName;
    QString FComments;
    QString FProductVersion;
    QString FInternalName;
    QString FLegalCopyright;
    QString FCompanyName;
    QString FLegalTrademarks;
    QString FOriginalFilename;
    QString FFileVersion;
    QString FFileDescription;
    QString FWebsite;
    QString FEMail;
};

// The thirteen key names, "CompanyName" to "ExpirationDate", and the values of the last read by any
// instance ("?" before the first read).
const QStringList& VersionKeyNames();
QStringList VersionKeyValues();

// Part 1 + "." + part 2 + "." + part 4 of a dotted version; missing parts are empty, so "2.3" gives
// "2.3." and "?" gives "?..".
QString normaliseFileVersion(const QString& raw);

// The record embedded in this build.
VersionRecord embeddedVersionRecord();
// Finds and decodes an embedded record in the bytes of a program file.
VersionRecord findVersionRecord(const QByteArray& fileContents);
// The embedded record as it is stored in a program file, for tests that build such a file.
QByteArray embeddedVersionRecordBytes();
