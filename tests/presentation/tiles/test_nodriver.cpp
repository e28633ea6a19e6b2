// Without Qt's SQLite driver an MBTiles file is refused with a note on what to install; folders of
// tiles still serve.
#include "TileSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(TileStoreWithoutSqlDriver, AnMBTilesFileNamesThePackageMissingAndAFolderStillOpens) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("depot.mbtiles")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("SQLite format 3");
    file.close();
    QString error;
    EXPECT_EQ(TileStore::open(MapSource::Kind::MBTiles, file.fileName(), error), nullptr);
    EXPECT_EQ(error, QDir::toNativeSeparators(file.fileName()) +
                         " cannot be read: the SQLite driver of Qt is missing (Debian package libqt6sql6-sqlite)");
    EXPECT_NE(TileStore::open(MapSource::Kind::Folder, dir.path(), error), nullptr);
}

} // namespace

// Qt looks for its SQL drivers only in an empty folder here, as on a machine without the driver.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QTemporaryDir noPlugins;
    QCoreApplication::setLibraryPaths({noPlugins.path()});
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
