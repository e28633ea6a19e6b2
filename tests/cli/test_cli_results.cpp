// brimfold-cli flatten and table as a user runs them.

#include "common/CliProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A file that is missing or cannot be opened reads as an empty array, so a comparison with
// expected content fails instead of the test stopping.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QString kGolden = QStringLiteral(BRIMFOLD_TEST_DATA "/golden/reply-tricky.json");

TEST(CliResults, TableAndFlattenOfAReply) {
    const CliRun table = RunCli({QStringLiteral("table"), kGolden});
    EXPECT_EQ(table.exitCode, 0) << table.err.toStdString();
    // The table is compared byte for byte with a stored golden text, tabs and CRLF line ends
    // included.
    EXPECT_EQ(table.out, ReadFile(QStringLiteral(BRIMFOLD_TEST_DATA "/golden/reply-tricky.tsf")));

    // From standard input, with a byte-order mark.
    const CliRun flatten =
        RunCli({QStringLiteral("flatten"), QStringLiteral("-")}, "\xEF\xBB\xBF{\"Name\":\"K\xC3\xB6ln\",\"Logs\":[1]}");
    EXPECT_EQ(flatten.exitCode, 0) << flatten.err.toStdString();
    // Each container gives a .Cnt line with its number of members before the members themselves.
    // The two-byte character in the name comes out as one underscore.
    EXPECT_EQ(flatten.out, "{}.Cnt=2\nName=\"K_ln\"\nLogs[].Cnt=1\nLogs[0]=1\n");

    // Half a surrogate pair and a number beyond the range of a double are valid JSON.
    const CliRun odd = RunCli({QStringLiteral("flatten"), QStringLiteral("-")}, R"({"a":"\ud83d","n":1e309})");
    EXPECT_EQ(odd.exitCode, 0) << odd.err.toStdString();
    // The lone surrogate comes out as a three-byte UTF-8 sequence, and 1e309 keeps its source
    // text.
    EXPECT_EQ(odd.out, "{}.Cnt=2\na=\"\xEF\xBF\xBD\"\nn=1e309\n");
}

TEST(CliResults, ConvertWritesEveryFormat) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A fixed time zone makes the output the same whatever zone the machine running the test is
    // set to.
    env.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Amsterdam"));
    // Each format is checked against a golden file that has the format as its extension.
    for (const char* format : {"csv", "gpx", "kml", "geojson"}) {
        const CliRun run = RunCli({"convert", kGolden, "--format", format}, {}, env);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, ReadFile(QStringLiteral(BRIMFOLD_TEST_DATA "/golden/reply-tricky.") + format)) << format;
    }
    // From standard input with a byte-order mark: the reply's own characters, not "_".
    const CliRun csv = RunCli({"convert", "-", "--format", "csv"},
                              "\xEF\xBB\xBF{\"Logs\":[{\"Name\":\"d\xC3\xA9mo\",\"Note\":\"a,b\"}]}");
    EXPECT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    // Plain csv has no byte-order mark and uses CRLF line ends. The field with a comma is quoted,
    // and the non-ASCII bytes pass through unchanged.
    EXPECT_EQ(csv.out, "Name,Note\r\nd\xC3\xA9mo,\"a,b\"\r\n");
}

// --out writes the file only once it is complete; --csv-raw and csv-excel as asked.
TEST(CliResults, ConvertWritesAFileWithOut) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("brimfold.ini"));
    const QString target = dir.filePath(QStringLiteral("log.csv"));
    const QByteArray reply = R"({"Logs":[{"V":"=1+2"}]})";
    const CliRun run = RunCli({"convert", "-", "--format", "csv-excel", "--out", target, "--ini", ini}, reply);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QByteArray());
    // csv-excel starts the file with a byte-order mark and puts an apostrophe before a cell that
    // begins with '='. With --out, standard output stays empty.
    EXPECT_EQ(ReadFile(target), "\xEF\xBB\xBFV\r\n'=1+2\r\n");

    const CliRun raw = RunCli({"convert", "-", "--format", "csv", "--csv-raw", "--out", target, "--ini", ini}, reply);
    EXPECT_EQ(raw.exitCode, 0) << raw.err.toStdString();
    // The same target is overwritten, and csv with --csv-raw keeps the '=' cell as it is.
    EXPECT_EQ(ReadFile(target), "V\r\n=1+2\r\n");

    // The setting does what --csv-raw does.
    QFile settings(ini);
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[Export]\r\nCsvRaw=1\r\n");
    settings.close();
    const CliRun stored = RunCli({"convert", "-", "--format", "csv", "--ini", ini}, reply);
    // This run has neither --csv-raw nor --out, so the setting alone keeps the cell raw on
    // standard output.
    EXPECT_EQ(stored.out, "V\r\n=1+2\r\n");

    // A reply that is no JSON value leaves the old file as it was.
    const CliRun bad = RunCli({"convert", "-", "--format", "csv", "--out", target, "--ini", ini}, "not json");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(ReadFile(target), "V\r\n=1+2\r\n");
    // The two files are the settings file and the target.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no temporary file left
}

TEST(CliResults, ExitCodesAndMessages) {
    struct Case {
        QStringList args;
        QByteArray input;
        int exitCode;
        const char* message; // part of stderr
    };
    // Exit 1 marks input that cannot be read or parsed, and exit 2 a usage error. Every case must
    // leave standard output empty. Any stderr contains an empty message, so that case checks only
    // the exit code and the empty output. The UTF-16 inputs are built with an explicit length
    // because their zero bytes would end a C string. Both are refused, the second without any
    // leading mark bytes.
    const Case cases[] = {
        {{"table", "-"}, "<html>Bad gateway</html>", 1, "not one JSON value"},
        {{"flatten"}, "", 1, "the text is empty"},
        {{"flatten", "/nonexistent/reply.json"}, "", 1, "cannot open"},
        {{"table", "-"}, QByteArray("\xFF\xFE{\0}\0", 6), 1, "standard input is UTF-16; save it as UTF-8."},
        {{"flatten", "-"}, QByteArray("{\0}\0", 4), 1, "standard input is UTF-16; save it as UTF-8."},
        {{"table", "--no-such-option"}, "", 2, "unknown option"},
        {{"table", "a.json", "b.json"}, "", 2, "unexpected argument"},
        {{"table", "--ini"}, "", 2, "needs a value"},
        {{"convert", "-", "--format", "csv"}, "not json", 1, "not one JSON value"},
        {{"convert", "-"}, "{}", 2, "--format takes csv, csv-excel, gpx, kml or geojson"},
        {{"convert", "-", "--format", "tsf"}, "{}", 2, "--format takes csv, csv-excel, gpx, kml or geojson"},
        {{"convert", "--format", "csv"}, "{}", 2, ""},
        {{"convert", "-", "--format", "csv", "--out", "/nonexistent-folder/x.csv"}, "{}", 2, "cannot write --out"},
        {{"frobnicate"}, "", 2, "unknown command"},
        {{"--ini"}, "", 2, "needs a value"},
        {{"--ini", "b.ini"}, "", 2, "a command is missing"},
        {{}, "", 2, "Usage"},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli(c.args, c.input);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << c.args.join(' ').toStdString();
    }
    // Help, by contrast, goes to standard output with exit 0.
    const CliRun help = RunCli({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("table")) << help.out.toStdString();
    const CliRun tableHelp = RunCli({QStringLiteral("table"), QStringLiteral("--help")});
    EXPECT_EQ(tableHelp.exitCode, 0);
    EXPECT_TRUE(tableHelp.out.contains("--keep-columns"));
}

// A file saved as UTF-16 and a symbolic link that points at itself are named for what they are.
TEST(CliResults, AUtf16FileAndALinkLoopAreNamedForWhatTheyAre) {
    QTemporaryDir dir;
    const QString utf16 = dir.filePath(QStringLiteral("saved.json"));
    QFile f(utf16);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The explicit length keeps the zero bytes, where a C string literal would stop.
    f.write(QByteArray("\xFE\xFF\0{\0}", 6));
    f.close();
    const QString loop = dir.filePath(QStringLiteral("loop.json"));
    // The link points at its own path, so opening it fails and the program reports the system's
    // text for that error.
    ASSERT_TRUE(QFile::link(loop, loop));
    const std::pair<QString, QString> cases[] = {
        {utf16, utf16 + " is UTF-16; save it as UTF-8."},
        {loop, "Too many levels of symbolic links"},
    };
    for (const auto& [path, message] : cases) {
        const CliRun run = RunCli({QStringLiteral("table"), path});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains(message)) << run.err.toStdString();
    }
}

TEST(CliResults, KeepColumnsExtendsTheStoredColumnList) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("brimfold.ini"));
    {
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The stored column list is pipe-separated with a trailing pipe. Its lat differs from the
        // reply's Lat only in case.
        file.write("[Form7]\r\nHdr=Zeta|lat|\r\n");
    }
    const QByteArray reply = R"({"Logs":[{"Lat":1,"Lon":2}]})";
    const CliRun run =
        RunCli({QStringLiteral("table"), QStringLiteral("--keep-columns"), QStringLiteral("--ini"), ini}, reply);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The stored spelling lat wins over Lat, Lon is added, and Zeta is kept with an empty cell.
    // Cnt is 2 for the entry's two members. The columns come out as Cnt, lat, Lon, Zeta, not in
    // stored order.
    EXPECT_EQ(run.out, "Cnt\tlat\tLon\tZeta\t\r\n2\t1\t2\t\t\r\n");
    // The widened list, with Cnt first, is written back.
    EXPECT_TRUE(ReadFile(ini).contains("Hdr=Cnt|lat|Lon|Zeta|")) << ReadFile(ini).toStdString();

    // Without the option the stored list is neither read nor written.
    const CliRun plain = RunCli({QStringLiteral("table"), QStringLiteral("--ini"), ini}, reply);
    // Without --keep-columns the columns follow the reply alone, with its spelling Lat.
    EXPECT_EQ(plain.out, "Cnt\tLat\tLon\t\r\n2\t1\t2\t\r\n");
    EXPECT_TRUE(ReadFile(ini).contains("Hdr=Cnt|lat|Lon|Zeta|"));
}

TEST(CliResults, OptionsBeforeTheCommand) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("brimfold.ini"));
    const QByteArray reply = R"({"Logs":[{"Lat":1}]})";
    const CliRun table = RunCli({"--ini", ini, "table", "--keep-columns"}, reply);
    EXPECT_EQ(table.exitCode, 0) << table.err.toStdString();
    // The settings file did not exist before this run, and --keep-columns creates it with the
    // reply's columns.
    EXPECT_TRUE(ReadFile(ini).contains("Hdr=Cnt|Lat|")) << ReadFile(ini).toStdString();
    // The --ini=path form is accepted as well as the value as a separate argument.
    const CliRun flatten = RunCli({"--ini=" + ini, "flatten", "-"}, reply);
    EXPECT_EQ(flatten.exitCode, 0) << flatten.err.toStdString();
    // --ini given both before and after the command counts as given twice and is a usage error.
    const CliRun twice = RunCli({"--ini", ini, "table", "--keep-columns", "--ini", ini}, reply);
    EXPECT_EQ(twice.exitCode, 2);
    EXPECT_TRUE(twice.err.contains("given twice")) << twice.err.toStdString();

    const CliRun version = RunCli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The version line is three dot-separated numbers, then text in parentheses, then exactly one
    // newline.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^brimfold-cli \d+\.\d+\.\d+ \(.+\)\n$)"))
                    .match(QString::fromUtf8(version.out))
                    .hasMatch())
        << version.out.toStdString();
}

TEST(CliResults, ASettingsFileInAFolderThatDoesNotExistIsRefusedAndNothingCreated) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing"));
    const QString ini = missing + QStringLiteral("/brimfold.ini");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BRIMFOLD_PASSWORD", "secret");
    // Each command is run with --ini both before and after it.
    const QStringList commands[] = {
        {"table", "-", "--keep-columns"},
        {"password", "set", "--company", "Teko"},
        {"get-log", "--company", "Teko", "--dev", "0004A30B001C2F5A", "--from", "2024-03-05 00:00:00", "--to",
         "2024-03-05 12:00:00", "--server", "127.0.0.1"},
    };
    for (const QStringList& command : commands) {
        for (const bool before : {true, false}) {
            const QStringList args = before ? QStringList{"--ini", ini} + command : command + QStringList{"--ini", ini};
            const CliRun run = RunCli(args, "{}\n", env);
            EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
            EXPECT_TRUE(run.err.contains("does not exist")) << run.err.toStdString();
            // Refusing the settings file must not create the missing folder.
            EXPECT_FALSE(QFileInfo::exists(missing)) << args.join(' ').toStdString();
        }
    }
    // A settings path that names an existing folder is refused as well.
    const CliRun folder = RunCli({"table", "--keep-columns", "--ini", dir.path()}, "{}");
    EXPECT_EQ(folder.exitCode, 2);
    EXPECT_TRUE(folder.err.contains("is a folder")) << folder.err.toStdString();
}

} // namespace
