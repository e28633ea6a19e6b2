// brimfold-cli chart as a user runs it: a picture without a display, and the other commands free of
// the GUI libraries.

#include "common/CliProcess.h"

#include <QFile>
#include <QSize>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

const QString kGolden = QStringLiteral(BRIMFOLD_TEST_DATA "/golden/reply-tricky.json");

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// No display of any kind: the command must not need one.
QProcessEnvironment Headless() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    return env;
}

// A PNG's width and height from its header; 0 x 0 when the bytes are no PNG.
QSize PngSize(const QByteArray& png) {
    if (png.size() < 24 || !png.startsWith("\x89PNG\r\n\x1a\n") || png.mid(12, 4) != "IHDR")
        return {};
    return {int(qFromBigEndian<quint32>(png.constData() + 16)), int(qFromBigEndian<quint32>(png.constData() + 20))};
}

} // namespace

TEST(CliChart, TheCommandLineLinksNoGuiLibrary) {
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(BRIMFOLD_CLI)});
    ASSERT_TRUE(ldd.waitForFinished(20000));
    const QString libs = QString::fromUtf8(ldd.readAllStandardOutput());
    EXPECT_TRUE(libs.contains(QLatin1String("libQt6Core")));
    for (const char* gui : {"libQt6Gui", "libQt6Widgets", "libQt6Charts", "libQt6Svg", "libGL", "libxcb"})
        EXPECT_FALSE(libs.contains(QLatin1String(gui))) << gui;
}

TEST(CliChart, WritesAPngOfTheAskedSizeAndAnSvgWithoutADisplay) {
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("chart.png"));
    CliRun run = RunCli({QStringLiteral("chart"), kGolden, QStringLiteral("--columns"), QStringLiteral("Rssi,Snr"),
                         QStringLiteral("--out"), png, QStringLiteral("--width"), QStringLiteral("640"),
                         QStringLiteral("--height"), QStringLiteral("360")},
                        {}, Headless());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, QString()) << "nothing said on success";
    EXPECT_EQ(PngSize(ReadFile(png)), QSize(640, 360));

    // Battery and Rssi by default, from standard input, 1200 x 600.
    run = RunCli({QStringLiteral("chart"), QStringLiteral("-"), QStringLiteral("--out"), png}, ReadFile(kGolden),
                 Headless());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(PngSize(ReadFile(png)), QSize(1200, 600));

    const QString svg = dir.filePath(QStringLiteral("chart.svg"));
    run = RunCli({QStringLiteral("chart"), kGolden, QStringLiteral("--columns"), QStringLiteral("snr"),
                  QStringLiteral("--out"), svg},
                 {}, Headless());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray text = ReadFile(svg);
    EXPECT_TRUE(text.startsWith("<?xml")) << text.left(100).toStdString();
    EXPECT_TRUE(text.contains("<svg") && text.contains("viewBox=\"0 0 1200 600\"") && text.contains("Snr"));
}

TEST(CliChart, WrongArgumentsAndRepliesAreNamedAndLeaveTheFile) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("chart.png"));
    QFile keep(out);
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly) && keep.write("old") == 3);
    keep.close();
    QFile notJson(dir.filePath(QStringLiteral("bad.json")));
    ASSERT_TRUE(notJson.open(QIODevice::WriteOnly) && notJson.write("{\"Logs\":[") > 0);
    notJson.close();
    struct Case {
        QStringList args;
        int exitCode;
        const char* says;
    };
    // clang-format off
    const Case cases[] = {
        {{kGolden},                                                         2, "--out"},
        {{kGolden, "--out", dir.filePath("chart.jpg")},                     2, ".png or .svg"},
        {{kGolden, "--out", out, "--columns", "Rssi,Snr,Lat,Lon,MsgID"},    2, "up to four"},
        {{kGolden, "--out", out, "--width", "5"},                           2, "--width"},
        {{kGolden, "--out", dir.filePath("no/such/folder/chart.png")},      2, "cannot write --out"},
        {{kGolden, "--out", out, "--columns", "Temperature"},               1, "Temperature"},
        {{notJson.fileName(), "--out", out},                                1, "not one JSON value"},
        {{dir.filePath("missing.json"), "--out", out},                      1, "missing.json"},
    };
    // clang-format on
    for (const Case& c : cases) {
        const CliRun run = RunCli(QStringList{QStringLiteral("chart")} + c.args, {}, Headless());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.says << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.says))) << run.err.toStdString();
        EXPECT_EQ(ReadFile(out), "old") << c.says;
    }
}
