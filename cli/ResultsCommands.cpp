// flatten, table, convert and trips: what the program makes of a device-log reply, without a request.

#include "Cli.h"
#include "ExportFormats.h"
#include "IniFile.h"
#include "JsonDocument.h"
#include "ReplacedFile.h"
#include "ReplyTable.h"
#include "Trips.h"
#include "TripsExport.h"

#include <cmath>

namespace {

// The column list that --keep-columns reuses lives under this section and key of the settings
// file. Table reads it before building the table and writes it back only when it has changed.
const QString kHdrSection = QStringLiteral("Form7");
const QString kHdrKey = QStringLiteral("Hdr");

// A reply as a request sees it: UTF-8 without a byte-order mark, every character above 127 as "_".
QByteArray readReply(const QStringList& positional) {
    // value(0) gives an empty string when no FILE was given, so a missing argument and a given one
    // both go through this one call.
    QByteArray reply = readInput(positional.value(0));
    // The buffer is rewritten in place before any parsing, so the parsers here see the same bytes
    // that a request's reply would give them.
    replaceNonAsciiUtf8(reply); // drops a leading byte-order mark too
    return reply;
}

// Parses the reply into a flat list of lines and streams them to stdout. An empty list is the only
// sign of failure checked, and the parser's error text is shown only then.
int flatten(const QStringList& args) {
    // --ini is taken (before the command it may stand for every command) but no settings are read.
    const CliArgs cli(args, {}, {QStringLiteral("--ini")});
    cli.expectPositional(0, 1);
    // Runs the same settings-file check as the other commands, although flatten opens no settings
    // afterwards.
    checkSettingsFile(cli);
    FlatJsonList sl;
    QString error;
    jsonToStringlistUtf8(readReply(cli.positional()), sl, &error);
    // Success is judged by whether the list is empty, not by a return value, so `error` matters
    // only when nothing was produced.
    if (sl.isEmpty())
        throw Exception(QStringLiteral("not one JSON value: %1").arg(error));
    writeFlatLines(sl, [](std::string_view piece) { writeStdout(piece); });
    return ExitOk;
}

// Builds the log table of a reply and prints it as TSF. With --keep-columns the column list starts
// from the stored one, so known columns keep their places from run to run, and any columns the
// reply adds are stored back.
int Table(const QStringList& args) {
    // The first list holds switches without a value (--keep-columns), the second holds options
    // that take one (--ini).
    const CliArgs cli(args, {QStringLiteral("--keep-columns")}, {QStringLiteral("--ini")});
    cli.expectPositional(0, 1);
    const bool keepColumns = cli.has(QStringLiteral("--keep-columns"));
    checkSettingsFile(cli);

    QByteArray reply = readReply(cli.positional());
    ColumnList slHdr;
    QString storedHdr;
    if (keepColumns) {
        // The settings file is opened only on this path, after the check above, so a plain table
        // run never reads or writes it.
        useSettingsFile(cli);
        storedHdr = AppIni().readString(kHdrSection, kHdrKey, QString());
        // Seeding slHdr before the build means buildLogTableUtf8 starts from the stored names
        // instead of an empty list.
        slHdr.setHdrText(storedHdr);
    }
    LogTable table;
    QString error;
    // The reply is moved in because nothing below uses it again.
    if (!buildLogTableUtf8(std::move(reply), slHdr, table, &error))
        throw Exception(QStringLiteral("not one JSON value: %1").arg(error));
    if (keepColumns) {
        const QString hdr = slHdr.toHdrText();
        // Writing back only on a difference leaves the settings file untouched when the reply
        // brought no new column.
        if (hdr != storedHdr)
            AppIni().writeString(kHdrSection, kHdrKey, hdr);
    }
    table.writeTSF([](std::string_view piece) { writeStdout(piece); });
    return ExitOk;
}

// Converts a saved reply to an export format, on stdout or through a ReplacedFile. Unlike flatten,
// table and trips, it reads the input with readInput directly, so no "_" replacement happens and
// values are decoded as stored.
int convert(const QStringList& args) {
    const CliArgs cli(args, {QStringLiteral("--csv-raw")},
                      {QStringLiteral("--format"), QStringLiteral("--out"), QStringLiteral("--ini")});
    // Exactly one positional argument, FILE or "-", is required here.
    cli.expectPositional(1, 1);
    checkSettingsFile(cli);
    const QString name = cli.value(QStringLiteral("--format"));
    const std::optional<ExportFormat> format = exportFormatFromName(name);
    // Any name that exportFormatFromName does not recognise becomes a usage error before any input
    // or settings are read.
    if (!format)
        throw UsageError(QStringLiteral("--format takes csv, csv-excel, gpx, kml or geojson"));
    const QString out = cli.value(QStringLiteral("--out"));
    // The --out target is checked for obstacles up front, so a bad path fails as a usage error
    // before the reply is read and converted.
    if (cli.has(QStringLiteral("--out"))) {
        if (const QString reason = ReplacedFile::obstacle(out); !reason.isEmpty())
            throw UsageError(QStringLiteral("cannot write --out \"%1\": %2").arg(out, reason));
    }
    useSettingsFile(cli);
    ExportOptions options = ExportOptions::load(AppIni());
    // The switch can only turn raw cells on. With CsvRaw=1 in the settings, leaving out --csv-raw
    // still writes them raw.
    options.csvRaw = options.csvRaw || cli.has(QStringLiteral("--csv-raw"));

    ExportReader reader(readInput(cli.positional().first()));
    if (!cli.has(QStringLiteral("--out"))) {
        writeExport(reader, *format, options, [](std::string_view piece) { writeStdout(piece); });
        return ExitOk;
    }
    // Pieces go into the ReplacedFile, and commit is reached only when writeExport returns without
    // throwing. That keeps a failed export from replacing FILE.
    ReplacedFile file(out);
    writeExport(reader, *format, options, [&file](std::string_view piece) { file.write(piece); });
    file.commit();
    return ExitOk;
}

// A distance or time option: a number of 0 or more, or a usage error.
void takeTripOption(const CliArgs& cli, const QString& name, double& value) {
    if (!cli.has(name))
        return;
    bool ok = false;
    const double v = cli.value(name).trimmed().toDouble(&ok);
    if (!ok || v < 0 || !std::isfinite(v))
        throw UsageError(QStringLiteral("%1 takes a number of 0 or more").arg(name));
    // `value` is assigned only after every check has passed, so a rejected option never changes
    // the setting.
    value = v;
}

int trips(const QStringList& args) {
    const CliArgs cli(args, {},
                      {QStringLiteral("--format"), QStringLiteral("--out"), QStringLiteral("--stop-radius"),
                       QStringLiteral("--min-stop"), QStringLiteral("--max-gap"), QStringLiteral("--min-trip"),
                       QStringLiteral("--ini")});
    cli.expectPositional(1, 1);
    checkSettingsFile(cli);
    // Unlike convert, --format is optional here and falls back to "tsv".
    const std::optional<TripExportFormat> format =
        tripExportFormatFromName(cli.value(QStringLiteral("--format"), QStringLiteral("tsv")));
    if (!format)
        throw UsageError(QStringLiteral("--format takes tsv, csv, json, geojson or gpx"));
    const QString out = cli.value(QStringLiteral("--out"));
    // The same early --out check as in convert: a bad target fails before any work is done.
    if (cli.has(QStringLiteral("--out"))) {
        if (const QString reason = ReplacedFile::obstacle(out); !reason.isEmpty())
            throw UsageError(QStringLiteral("cannot write --out \"%1\": %2").arg(out, reason));
    }
    useSettingsFile(cli);
    // The settings file gives the defaults, then each option given replaces its field for this run
    // only. Nothing is written back.
    TripSettings settings = TripSettings::read(AppIni());
    takeTripOption(cli, QStringLiteral("--stop-radius"), settings.stopRadiusM);
    takeTripOption(cli, QStringLiteral("--min-stop"), settings.minStopMinutes);
    takeTripOption(cli, QStringLiteral("--max-gap"), settings.maxGapMinutes);
    takeTripOption(cli, QStringLiteral("--min-trip"), settings.minTripMeters);

    // A fresh, empty column list: unlike table, trips never reads the stored header.
    ColumnList slHdr;
    LogTable table;
    QString error;
    // readReply applies the "_" replacement, as table does, while convert does not.
    if (!buildLogTableUtf8(readReply(cli.positional()), slHdr, table, &error))
        throw Exception(QStringLiteral("not one JSON value: %1").arg(error));
    // The report needs slHdr as well as the table, because the table's rows are read through the
    // column names the build collected.
    const TripReport report = tripReport(table, slHdr, settings);
    if (!cli.has(QStringLiteral("--out"))) {
        writeTripReport(report, *format, [](std::string_view piece) { writeStdout(piece); });
        return ExitOk;
    }
    // As in convert, commit follows only a complete writeTripReport, so a failure part way through
    // leaves the target unreplaced.
    ReplacedFile file(out);
    writeTripReport(report, *format, [&file](std::string_view piece) { file.write(piece); });
    file.commit();
    return ExitOk;
}

} // namespace

// Each entry gives the command name, its usage line, a one-line summary, the full help text and
// the handler that runs it.
std::vector<CliCommand> resultsCommands() {
    return {
        {QStringLiteral("flatten"), QStringLiteral("flatten [FILE|-] [--ini FILE]"),
         QStringLiteral("Print the flattened JSON list of a reply, one line each."),
         QStringLiteral("Reads the reply (UTF-8) from FILE or standard input, replaces every character\n"
                        "above 127 by \"_\" as a request does, and prints each path=value and count line\n"
                        "followed by LF, in UTF-8. A string value that holds a line break keeps it.\n"
                        "Fails (exit 1) when the reply is not exactly one JSON value. --ini is accepted\n"
                        "as for every command, but flatten reads no settings."),
         flatten},
        {QStringLiteral("table"), QStringLiteral("table [FILE|-] [--keep-columns] [--ini FILE]"),
         QStringLiteral("Print the log table of a reply as TSF text."),
         QStringLiteral("Reads the reply (UTF-8) from FILE or standard input, replaces every character\n"
                        "above 127 by \"_\" as a request does, builds the table (one row per record of\n"
                        "\"Logs\", row 0 the column names) and prints it: every cell followed by TAB,\n"
                        "every row ended by CR LF, in UTF-8 (ASCII unless the reply escapes characters\n"
                        "as \\uXXXX or the stored column list holds such names).\n"
                        "The column list starts empty, or with --keep-columns from the setting \"Hdr\"\n"
                        "of section \"Form7\" in the settings file, which is then written back extended.\n"
                        "  --ini FILE   the settings file (default: the window's brimfold.ini)\n"
                        "Fails (exit 1) when the reply is not exactly one JSON value."),
         Table},
        {QStringLiteral("convert"),
         QStringLiteral("convert FILE|- --format csv|csv-excel|gpx|kml|geojson [--out FILE] [--csv-raw] [--ini FILE]"),
         QStringLiteral("Write a saved reply as CSV, GPX, KML or GeoJSON."),
         QStringLiteral("Reads a saved reply (UTF-8) from FILE or standard input and prints it in the\n"
                        "format asked for, with every value decoded and typed as the reply holds it\n"
                        "(no \"_\" replacement, null as no value, no count columns, \"StationDT\" first):\n"
                        "  csv        the records, comma separated, quoted where needed, CR LF, UTF-8\n"
                        "  csv-excel  the same with a byte-order mark, for Excel\n"
                        "  gpx        GPX 1.1, one track of the positions the map shows\n"
                        "  kml        KML 2.2, one placemark per position (typed fields) and the track\n"
                        "  geojson    a FeatureCollection of points (typed properties) and the track\n"
                        "A CSV text that a spreadsheet would run as a formula (starting with =, +, @,\n"
                        "TAB, CR, or - when it is no number) gets a leading '; --csv-raw, or CsvRaw=1 in\n"
                        "section \"Export\" of the settings file, writes the cells as they are.\n"
                        "  --out FILE   write FILE, replaced only once it is complete (default: stdout)\n"
                        "Times (\"StationDT\") are the service's local times, written with this computer's\n"
                        "UTC offset for that date; GPX holds them in UTC. Fails (exit 1) when the reply\n"
                        "is not exactly one JSON value."),
         convert},
        {QStringLiteral("trips"),
         QStringLiteral("trips FILE|- [--format tsv|csv|json|geojson|gpx] [--out FILE] [--stop-radius M] "
                        "[--min-stop MIN] [--max-gap MIN] [--min-trip M] [--ini FILE]"),
         QStringLiteral("Print the trips and stops of a saved reply."),
         QStringLiteral("Reads a saved reply (UTF-8) from FILE or standard input, takes the positions the\n"
                        "map shows in \"StationDT\" order and prints its trips and stops:\n"
                        "  tsv      (the default) one row per trip or stop: kind, start, end, duration,\n"
                        "           distance km, average and maximum km/h, the stop's position or the\n"
                        "           trip's start and end, messages; TAB separated, CR LF\n"
                        "  csv      the same, comma separated\n"
                        "  json     an object with totals, days, trips and stops\n"
                        "  geojson  a FeatureCollection: a LineString per trip, a Point per stop\n"
                        "  gpx      GPX 1.1: a waypoint per stop, a track per trip\n"
                        "A stop stays within the radius for at least the minimal time; a trip lies between\n"
                        "two stops and covers at least the minimal distance. The defaults come from\n"
                        "section \"Trips\" of the settings file; the options replace them for this run:\n"
                        "  --stop-radius M  StopRadiusM (100)     --min-stop MIN  MinStopMinutes (5)\n"
                        "  --max-gap MIN    MaxGapMinutes (30)    --min-trip M    MinTripMeters (200)\n"
                        "  --out FILE       write FILE, replaced only once it is complete (default: stdout)\n"
                        "Fails (exit 1) when the reply is not exactly one JSON value."),
         trips},
    };
}
