// chart: a picture of a saved reply's numbers over time. The drawing needs the GUI libraries, so it
// is done by brimfold-chart beside this program, which this command becomes once its arguments are
// checked; every other command runs without them.

#include "Cli.h"
#include "ReplacedFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// An absent option gives def. A present one must parse as an int from 100 to 10000 inclusive, so
// "99", "abc" and an empty "--width=" all throw UsageError.
int parseSize(const CliArgs& cli, const QString& option, int def) {
    if (!cli.has(option))
        return def;
    bool ok = false;
    const int value = cli.value(option).toInt(&ok);
    if (!ok || value < 100 || value > 10000)
        throw UsageError(QStringLiteral("%1 takes a number of pixels from 100 to 10000").arg(option));
    return value;
}

int chart(const QStringList& args) {
    const CliArgs cli(args, {},
                      {QStringLiteral("--columns"), QStringLiteral("--out"), QStringLiteral("--width"),
                       QStringLiteral("--height"), QStringLiteral("--ini")});
    // The one positional argument is the saved reply to draw, a file name or "-" for standard
    // input.
    cli.expectPositional(1, 1);
    // The settings file is only checked here, never selected. This process reads no settings and
    // leaves that to the helper.
    checkSettingsFile(cli);
    const QString out = cli.value(QStringLiteral("--out"));
    if (out.isEmpty())
        throw UsageError(QStringLiteral("--out FILE.png or FILE.svg is needed"));
    // The suffix is compared in lower case, so "PLOT.PNG" is accepted as a PNG target.
    const QString suffix = QFileInfo(out).suffix().toLower();
    if (suffix != QLatin1String("png") && suffix != QLatin1String("svg"))
        throw UsageError(QStringLiteral("--out must name a .png or .svg file"));
    if (const QString reason = ReplacedFile::obstacle(out); !reason.isEmpty())
        throw UsageError(QStringLiteral("cannot write --out \"%1\": %2").arg(out, reason));
    // Empty pieces are skipped, so "Battery,,Rssi" gives two columns. An absent --columns gives
    // none, and the helper then gets an empty string as its column argument.
    const QStringList columns = cli.value(QStringLiteral("--columns")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // The four-column limit is enforced here, before the helper is started.
    if (columns.size() > 4)
        throw UsageError(QStringLiteral("--columns takes up to four columns"));
    const int width = parseSize(cli, QStringLiteral("--width"), 1200);
    const int height = parseSize(cli, QStringLiteral("--height"), 600);

    // The helper must sit in the same folder as this executable. It is checked to be executable so
    // a missing helper gives a clear message rather than an exec error.
    const QString helper = QCoreApplication::applicationDirPath() + QStringLiteral("/brimfold-chart");
    if (!QFileInfo(helper).isExecutable())
        throw Exception(QStringLiteral("%1, which draws the chart, is missing").arg(helper));
    // FILE OUT COLUMNS WIDTH HEIGHT CAP: the arguments as checked here, and the cap on the reply's
    // size in bytes (of --max-reply-mb, or the default) that every command applies.
    const QList<QByteArray> argv8 = {QFile::encodeName(helper),
                                     QFile::encodeName(cli.positional().first()),
                                     QFile::encodeName(out),
                                     columns.join(QLatin1Char(',')).toUtf8(),
                                     QByteArray::number(width),
                                     QByteArray::number(height),
                                     QByteArray::number(inputCapBytes())};
    // These pointers point into the buffers of argv8, which stays alive until execv replaces the
    // process. execv takes non-const char pointers, hence the const_cast, and needs a trailing
    // null entry.
    std::vector<char*> argv;
    for (const QByteArray& a : argv8)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);
    // Both streams are flushed first, because execv replaces the process image and would discard
    // anything still buffered. That includes output written through writeStdout.
    flushStdout();
    std::fflush(stderr);
    // execv returns only when it fails, so the throw below runs only then. errno still holds the
    // reason set by execv.
    execv(argv.front(), argv.data());
    throw Exception(QStringLiteral("cannot start %1: %2").arg(helper, QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace

std::vector<CliCommand> chartCommands() {
    return {
        {QStringLiteral("chart"),
         QStringLiteral(
             "chart FILE|- [--columns A,B,...] --out FILE.png|FILE.svg [--width N] [--height N] [--ini FILE]"),
         QStringLiteral("Draw a saved reply's numeric columns over time as PNG or SVG."),
         QStringLiteral("Reads a saved reply from FILE or standard input and draws the chart of the window's\n"
                        "Chart page offscreen: up to four numeric columns (by default Battery and Rssi where the\n"
                        "reply has them), each with its own axis, over the messages' StationDT (local time),\n"
                        "or their row numbers when the reply has no time. A row without a value leaves a gap.\n"
                        "The picture is 1200 x 600 pixels unless --width and --height say otherwise; FILE is\n"
                        "replaced only once the picture is complete. A reply larger than --max-reply-mb\n"
                        "(default 1024 MB) is refused. Needs the GUI libraries (not a display),\n"
                        "through brimfold-chart beside this program."),
         chart},
    };
}
