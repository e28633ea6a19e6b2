/*
 * Tests of TVersionInfo and its helpers. normaliseFileVersion keeps parts one, two and four of a
 * dotted version, and readVersionRecord maps a record's fields to properties, giving "?" when
 * there is none. The tests show VersionKeyValues following the last record read. The running
 * program must carry a record that findVersionRecord finds in its raw bytes, and ReadVersionInfo
 * searches other files the same way.
 */
#include "Environment.h"
#include "VersionInfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(VersionInfo, FileVersionKeepsPartsOneTwoAndFour) {
    const struct {
        const char* raw;
        const char* expected;
    } cases[] = {
        {"2.3.1.42", "2.3.42"}, // the third part is dropped
        {"1.0.0.0", "1.0.0"},
        {"2.3", "2.3."}, // no fourth part: empty
        {"2.3.1", "2.3."},
        {"?", "?.."}, // no record
        {"", ".."},
        {"1.2.3.4.5.6", "1.2.4"}, // fifth part and beyond ignored
        {"10..7.", "10.."},       // empty parts stay empty
    };
    for (const auto& c : cases)
        EXPECT_EQ(normaliseFileVersion(QString::fromLatin1(c.raw)), QString::fromLatin1(c.expected)) << c.raw;
}

TEST(VersionInfo, RecordFieldsGoToTheirProperties) {
    QHash<QString, QString> record;
    // Each field holds its own key's name plus "-value", so a property read from the wrong key
    // shows at once.
    for (const QString& name : VersionKeyNames())
        record.insert(name, name + QStringLiteral("-value"));
    record[QStringLiteral("FileVersion")] = QStringLiteral("2.3.1.42");
    record.remove(QStringLiteral("Comments")); // an absent key reads as empty

    TVersionInfo info;
    info.readVersionRecord(record);
    EXPECT_EQ(info.CompanyName(), QStringLiteral("CompanyName-value"));
    EXPECT_EQ(info.FileDescription(), QStringLiteral("FileDescription-value"));
    EXPECT_EQ(info.FileVersion(), QStringLiteral("2.3.42"));
    EXPECT_EQ(info.InternalName(), QStringLiteral("InternalName-value"));
    EXPECT_EQ(info.LegalCopyright(), QStringLiteral("LegalCopyright-value"));
    EXPECT_EQ(info.LegalTrademarks(), QStringLiteral("LegalTrademarks-value"));
    EXPECT_EQ(info.OriginalFilename(), QStringLiteral("OriginalFilename-value"));
    EXPECT_EQ(info.ProductName(), QStringLiteral("ProductName-value"));
    EXPECT_EQ(info.ProductVersion(), QStringLiteral("ProductVersion-value"));
    EXPECT_EQ(info.Comments(), QString());
    EXPECT_EQ(info.EMail(), QStringLiteral("EMail-value"));
    EXPECT_EQ(info.Website(), QStringLiteral("Website-value"));

    // The lists start with a stale entry, so the size of 13 shows that GetVersionInfo replaces
    // them rather than appending.
    QStringList names{QStringLiteral("stale")};
    QStringList values{QStringLiteral("stale")};
    info.GetVersionInfo(names, values);
    ASSERT_EQ(names.size(), 13);
    ASSERT_EQ(values.size(), 13);
    EXPECT_EQ(names.first(), QStringLiteral("CompanyName"));
    EXPECT_EQ(names.last(), QStringLiteral("ExpirationDate"));
    EXPECT_EQ(values.last(), QStringLiteral("ExpirationDate-value"));
    EXPECT_EQ(values[2], QStringLiteral("2.3.1.42")); // the list keeps the raw file version
    EXPECT_EQ(VersionKeyValues(), values);
}

// With no record every field reads "?", and the file version normalises to "?..".
TEST(VersionInfo, NoRecordGivesQuestionMarks) {
    TVersionInfo info;
    info.readVersionRecord(std::nullopt);
    EXPECT_EQ(info.FileVersion(), QStringLiteral("?.."));
    EXPECT_EQ(info.CompanyName(), QStringLiteral("?"));
    EXPECT_EQ(info.Website(), QStringLiteral("?"));
    EXPECT_EQ(VersionKeyValues(), QStringList(13, QStringLiteral("?")));
}

// Depends on the build's own metadata: company, product name and project version.
TEST(VersionInfo, RunningExecutableCarriesTheBuildRecord) {
    const TVersionInfo info;
    EXPECT_EQ(info.CompanyName(), QStringLiteral("Teko"));
    EXPECT_EQ(info.ProductName(), QStringLiteral("Teko Brimfold Client"));
    // The file version is the project version with a build number; the caption shows 1, 2 and 4.
    const QString raw = embeddedVersionRecord()->value(QStringLiteral("FileVersion"));
    EXPECT_EQ(raw.split(QLatin1Char('.')).size(), 4) << raw.toStdString();
    // The raw file version must start with the first two parts of ProductVersion and a dot.
    EXPECT_TRUE(raw.startsWith(info.ProductVersion().section(QLatin1Char('.'), 0, 1) + QLatin1Char('.')));
    EXPECT_EQ(info.FileVersion(), normaliseFileVersion(raw));

    // The record is really in the program file and can be found there by another program (a build
    // with debug information holds a second, identical copy after the loaded sections).
    QFile self(runningExecutablePath());
    ASSERT_TRUE(self.open(QIODevice::ReadOnly));
    const QByteArray program = self.readAll();
    EXPECT_GE(program.count(embeddedVersionRecordBytes()), 1);
    EXPECT_EQ(findVersionRecord(program), embeddedVersionRecord());
}

TEST(VersionInfo, OtherFilesAreSearchedForARecord) {
    QTemporaryDir dir;
    const QString withRecord = QDir(dir.path()).filePath(QStringLiteral("other-program"));
    const QString withoutRecord = QDir(dir.path()).filePath(QStringLiteral("plain.bin"));
    QFile file(withRecord);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The record sits after 5000 bytes of filler, so the search must find it away from the start
    // of the file.
    file.write(QByteArray(5000, '\x7f') + embeddedVersionRecordBytes() + QByteArray(300, '\0'));
    file.close();
    QFile plain(withoutRecord);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("no record in here");
    plain.close();

    TVersionInfo info;
    info.ReadVersionInfo(withoutRecord);
    EXPECT_EQ(info.FileVersion(), QStringLiteral("?.."));
    info.ReadVersionInfo(withRecord);
    EXPECT_EQ(info.ProductName(), QStringLiteral("Teko Brimfold Client"));
    // A missing file resets the fields to "?" after a successful read instead of keeping the
    // earlier values.
    info.ReadVersionInfo(QDir(dir.path()).filePath(QStringLiteral("missing")));
    EXPECT_EQ(info.ProductName(), QStringLiteral("?"));
    EXPECT_EQ(info.FileVersion(), QStringLiteral("?.."));
}

TEST(VersionInfo, TruncatedRecordIsNoRecord) {
    const QByteArray bytes = embeddedVersionRecordBytes();
    // One byte short of the record, or no bytes at all, is no record.
    EXPECT_EQ(findVersionRecord(bytes.left(bytes.size() - 1)), std::nullopt);
    EXPECT_EQ(findVersionRecord(QByteArray()), std::nullopt);
}
