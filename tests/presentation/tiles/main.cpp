#include <QCoreApplication>
#include <gtest/gtest.h>

// Qt SQL loads its SQLite driver as a plugin, which takes a QCoreApplication.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
