#include "Exceptions.h"
#include "ReplacedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class ReplacedFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;

    QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    void put(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray get(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QStringList entries() const {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

} // namespace

TEST_F(ReplacedFileTest, WhatStandsInTheWayIsNamedBeforeAnythingIsCreated) {
    put(file("plain"), "x");
    put(file("locked"), "old");
    ASSERT_EQ(::chmod(QFile::encodeName(file("locked")).constData(), 0444), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    struct Case {
        QString path;
        QString reason; // part of the reason; empty when the file can be written
    };
    const Case cases[] = {
        {file("new.txt"), QString()},
        {file("plain"), QString()},
        {QString(), QStringLiteral("no file name")},
        {file("missing/new.txt"), QStringLiteral("the folder \"%1\" does not exist").arg(file("missing"))},
        {file("plain/new.txt"), QStringLiteral("is not a folder")},
        {file("sub"), QStringLiteral("it is a folder")},
        {file("locked"), QStringLiteral("read-only")},
    };
    const QStringList before = entries();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QString reason = ReplacedFile::Obstacle(c.path);
        if (c.reason.isEmpty()) {
            EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
            continue;
        }
        EXPECT_TRUE(reason.contains(c.reason)) << reason.toStdString();
        try {
            WriteReplacedFile(c.path, "new");
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Cannot write \"%1\": %2").arg(c.path, reason));
        }
    }
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(get(file("locked")), "old");
}

TEST_F(ReplacedFileTest, TheFileKeepsItsModeALinkIsFollowedAndAnUncommittedFileLeavesNoTrace) {
    put(file("target"), "old");
    ASSERT_EQ(::chmod(QFile::encodeName(file("target")).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(file("target"), file("link")));
    ASSERT_TRUE(QFile::link(file("link"), file("link2")));
    WriteReplacedFile(file("link2"), "new");
    EXPECT_TRUE(QFileInfo(file("link")).isSymLink());
    EXPECT_TRUE(QFileInfo(file("link2")).isSymLink());
    EXPECT_EQ(get(file("target")), "new");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file("target")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    {
        ReplacedFile abandoned(file("target"));
        abandoned.write(std::string(1 << 20, 'x')); // past the buffer, so bytes reach the temporary file
    }
    EXPECT_EQ(get(file("target")), "new");
    EXPECT_EQ(entries(), QStringList({QStringLiteral("link"), QStringLiteral("link2"), QStringLiteral("target")}));
}
