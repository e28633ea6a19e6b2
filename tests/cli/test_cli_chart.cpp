// brimfold-cli chart as a user runs it: a picture without a display, and the other commands free of
// the GUI libraries.

#include "common/CliProcess.h"
#include "common/FileSizeLimit.h"

#include <QFile>
#include <QSet>
#include <QSize>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// The same tricky reply fixture the archive tests read, used here as a chart input.
const QString kGolden = QStringLiteral(BRIMFOLD_TEST_DATA "/golden/reply-tricky.json");

// An empty array on failure makes a missing output file fail comparisons such as the one against
// "old".
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// No display of any kind: the command must not need one.
QProcessEnvironment Headless() {
    // QT_QPA_PLATFORM is removed as well, so a platform setting inherited from the caller cannot
    // supply a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    return env;
}

// A PNG's width and height from its header; 0 x 0 when the bytes are no PNG.
QSize PngSize(const QByteArray& png) {
    // A PNG is the 8-byte signature, the 4-byte length of the first chunk, then the type IHDR at
    // offset 12, so 24 bytes are needed to reach width and height.
    if (png.size() < 24 || !png.startsWith("\x89PNG\r\n\x1a\n") || png.mid(12, 4) != "IHDR")
        return {};
    // Width and height are stored big-endian at offsets 16 and 20.
    return {int(qFromBigEndian<quint32>(png.constData() + 16)), int(qFromBigEndian<quint32>(png.constData() + 20))};
}

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    // On a failed write the path is still returned, after the failure has been recorded.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    return file.fileName();
}

} // namespace

TEST(CliChart, TheCommandLineLinksNoGuiLibrary) {
    QProcess ldd;
    // ldd prints the shared libraries the executable loads; requiring libQt6Core shows the output
    // really lists libraries before their absence is checked.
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
    // RunCli takes the arguments, the bytes for standard input and the environment; this run sets
    // both size options.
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
    // The column is given in lower case, yet the picture labels it Snr, so column names are
    // matched regardless of case. An .svg output name selects SVG.
    run = RunCli({QStringLiteral("chart"), kGolden, QStringLiteral("--columns"), QStringLiteral("snr"),
                  QStringLiteral("--out"), svg},
                 {}, Headless());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray text = ReadFile(svg);
    EXPECT_TRUE(text.startsWith("<?xml")) << text.left(100).toStdString();
    // The viewBox carries the default size, because no size was asked for.
    EXPECT_TRUE(text.contains("<svg") && text.contains("viewBox=\"0 0 1200 600\"") && text.contains("Snr"));
}

TEST(CliChart, WrongArgumentsAndRepliesAreNamedAndLeaveTheFile) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("chart.png"));
    QFile keep(out);
    // Every failing case below must leave these three bytes in place, showing no output is written
    // when the command refuses.
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly) && keep.write("old") == 3);
    keep.close();
    QFile notJson(dir.filePath(QStringLiteral("bad.json")));
    // Cut-off JSON: an open array that is never closed.
    ASSERT_TRUE(notJson.open(QIODevice::WriteOnly) && notJson.write("{\"Logs\":[") > 0);
    notJson.close();
    const QString noNumbers =
        WriteFile(dir, "text.json", R"({"Logs":[{"StationDT":"2026-12-01 10:00:00","Type":"x","Off":null}]})");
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
        {{noNumbers, "--out", out},                                         1, "the reply has no numeric column"},
    };
    // clang-format on
    for (const Case& c : cases) {
        const CliRun run = RunCli(QStringList{QStringLiteral("chart")} + c.args, {}, Headless());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.says << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.says))) << run.err.toStdString();
        EXPECT_EQ(ReadFile(out), "old") << c.says;
    }
}

TEST(CliChart, ColumnNamesAndTheDeviceAreTextInTheSvgNeverMarkup) {
    QTemporaryDir dir;
    const QByteArray script = "</title><script>alert(1)</script><title>";
    const QByteArray html = "<h1>BIG</h1><s>struck</s>&amp;";
    const QString reply = WriteFile(dir, "reply.json",
                                    R"({"_DevEUI":"0004A30B001C2D3E","DevName":"<desc>\u0001</desc>","Logs":[)"
                                    R"({"StationDT":"2026-12-01 10:00:00",")" +
                                        script + R"(":1,")" + html +
                                        R"(":2},)"
                                        R"({"StationDT":"2026-12-02 10:00:00",")" +
                                        script + R"(":3,")" + html + R"(":4}]})");
    const QString svg = dir.filePath(QStringLiteral("chart.svg"));
    const CliRun run = RunCli({QStringLiteral("chart"), reply, QStringLiteral("--columns"),
                               QString::fromUtf8(script + "," + html), QStringLiteral("--out"), svg},
                              {}, Headless());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    // Only the elements the generator writes; every name is read back as text.
    const QSet<QString> drawing{"svg",     "title", "desc",           "defs",           "g",       "path",
                                "text",    "image", "rect",           "polyline",       "polygon", "circle",
                                "ellipse", "line",  "linearGradient", "radialGradient", "stop",    "clipPath"};
    // Any element name outside the drawing set would mean a column or device name was parsed as
    // markup.
    QXmlStreamReader xml(ReadFile(svg));
    QString title, desc, texts;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString name = xml.name().toString();
        EXPECT_TRUE(drawing.contains(name)) << name.toStdString();
        // Only the first title and desc are kept, and IncludeChildElements gathers their text even
        // where it is split across nested elements.
        if (name == QLatin1String("title") && title.isEmpty())
            title = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        else if (name == QLatin1String("desc") && desc.isEmpty())
            desc = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        else if (name == QLatin1String("text"))
            texts += xml.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // The title is the device name with the control character replaced by a space, the EUI in
    // parentheses, then the first and last day of the logs.
    EXPECT_EQ(title, QStringLiteral("<desc> </desc> (0004A30B001C2D3E), 2026-12-01 \u2013 2026-12-02"));
    // The desc lists the asked columns joined by ", ". The literal &amp; survives only if its
    // ampersand was escaped again on writing.
    EXPECT_EQ(desc, QString::fromUtf8(script + ", " + html));
    EXPECT_TRUE(texts.contains(QLatin1String("<h1>BIG</h1>"))) << texts.toStdString();
}

TEST(CliChart, AReplyOverTheCapIsRefusedAsTableRefusesIt) {
    QTemporaryDir dir;
    QByteArray logs;
    // Records of roughly 250 bytes are added until the logs reach 3 << 20 bytes, above the 2 MB
    // cap used below and below the 4 MB one.
    for (int i = 0; logs.size() < (3 << 20); ++i)
        logs += QByteArray(i ? "," : "") + R"({"StationDT":"2026-12-01 10:00:00","Rssi":-70,"Pad":")" +
                QByteArray(200, 'x') + "\"}";
    const QString reply = WriteFile(dir, "big.json", R"({"Logs":[)" + logs + "]}");
    const QString out = dir.filePath(QStringLiteral("chart.png"));
    const QString tooLarge = QStringLiteral("is larger than 2 MB, the most this program accepts");
    // The option is given before the command with a separate value and after it in --opt=value
    // form; the second run reads the reply from standard input.
    for (const QStringList& args : {QStringList{"--max-reply-mb", "2", "chart", reply, "--out", out},
                                    QStringList{"chart", "-", "--out", out, "--max-reply-mb=2"}}) {
        const CliRun run = RunCli(args, args.contains("-") ? ReadFile(reply) : QByteArray(), Headless());
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(tooLarge)) << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(out));
    }
    const CliRun table = RunCli({"--max-reply-mb", "2", "table", reply});
    // section(':', 1) keeps the text between the first and second colon, leaving out the command
    // name in front, so table and chart must describe the refusal the same way.
    EXPECT_EQ(table.err.section(':', 1),
              RunCli({"--max-reply-mb", "2", "chart", reply, "--out", out}).err.section(':', 1))
        << "the same words";
    // The same file passes once the cap is raised to 4.
    const CliRun run = RunCli({"--max-reply-mb", "4", "chart", reply, "--out", out}, {}, Headless());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
}

TEST(CliChart, AFullDiskIsNamedWithItsReasonAndLeavesNoNoise) {
    QTemporaryDir dir;
    for (const char* name : {"chart.png", "chart.svg"}) {
        const QString out = dir.filePath(QString::fromLatin1(name));
        // The lambda sets a 2000-byte file size limit for the run, below the size of either
        // picture, so the write fails part way.
        const CliRun run = RunCli({QStringLiteral("chart"), kGolden, QStringLiteral("--out"), out}, {}, Headless(),
                                  [] { LimitFileSize(2000); });
        EXPECT_EQ(run.exitCode, 1) << name;
        // The whole of standard error, trimmed, must be this single line, ending with the system's
        // text for a file over the size limit.
        EXPECT_EQ(run.err.trimmed(), QStringLiteral("brimfold-cli chart: %1: File too large").arg(out)) << name;
        // The partly written output must be removed, not left behind.
        EXPECT_FALSE(QFile::exists(out)) << name;
    }
}
