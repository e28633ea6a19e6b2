/*
 * Implements the "archive" command, which lists the archived devices or prints one device's stored
 * messages. archive() parses the options, checks --ini, and passes control to listDevices or
 * getMessages according to the first positional word. Each handler checks its own arguments, then
 * selects the settings file with useSettingsFile, then opens the archive through settingsArchive.
 * That order matters because the archive path is read from the current settings. Results go
 * through the buffered writeStdout, or for get into a replaced --out file.
 */
#include "Cli.h"
#include "ExportFormats.h"
#include "IniFile.h"
#include "MessageArchive.h"
#include "ReplacedFile.h"

namespace {

// The path comes from the "Archive" section of whatever settings file is current. Both callers run
// useSettingsFile first; opening the archive earlier would not see the file chosen by --ini.
MessageArchive settingsArchive() {
    return MessageArchive(archiveSettings(NamedSettings(kArchiveSection)).path);
}

// archive list: one line per device, tab separated.
int listDevices(const CliArgs& cli) {
    // The action word is itself the one positional argument. So "archive list extra" is refused
    // with unexpected argument "extra".
    cli.expectPositional(1, 1);
    useSettingsFile(cli);
    const MessageArchive archive = settingsArchive();
    QString error;
    const QList<ArchivedDevice> devices = archive.devices(&error);
    // Failure is reported only through the error text, not through the returned list. A non-empty
    // text becomes exit 1 with that message.
    if (!error.isEmpty())
        throw Exception(error);
    // The header names the five fields in the same order as the format string below fills them.
    // The count is filled by a second arg call because it is a number, not a string.
    QByteArray out = "Name\tDevEUI\tFirst\tLast\tCount\n";
    for (const ArchivedDevice& d : devices)
        out += QStringLiteral("%1\t%2\t%3\t%4\t%5\n").arg(d.name, d.eui, d.first, d.last).arg(d.count).toUtf8();
    writeStdout(out);
    return ExitOk;
}

// archive get: the stored messages as a reply, or in one of the export formats.
int getMessages(const CliArgs& cli) {
    // As in listDevices, the single positional argument is the word "get".
    cli.expectPositional(1, 1);
    const QString eui = cli.value(QStringLiteral("--dev"));
    if (eui.isEmpty())
        throw UsageError(QStringLiteral("--dev EUI is required"));
    const QString formatName = cli.value(QStringLiteral("--format"), QStringLiteral("json"));
    const std::optional<ExportFormat> format = exportFormatFromName(formatName);
    // "json" is accepted even when exportFormatFromName knows no such name. Then format stays
    // empty and the archive's reply is written unchanged; every other name must map to an export
    // format.
    if (formatName != QLatin1String("json") && !format)
        throw UsageError(QStringLiteral("--format takes json, csv, csv-excel, gpx, kml or geojson"));
    const QString out = cli.value(QStringLiteral("--out"));
    if (cli.has(QStringLiteral("--out"))) {
        // The --out target is checked before anything is read. A file that cannot be written is
        // wrong usage (exit 2), not a failure after the work is done.
        if (const QString reason = ReplacedFile::obstacle(out); !reason.isEmpty())
            throw UsageError(QStringLiteral("cannot write --out \"%1\": %2").arg(out, reason));
    }
    // The settings file is selected only after all usage checks, so an argument error never
    // touches the settings or the archive.
    useSettingsFile(cli);
    QString error;
    QByteArray reply =
        settingsArchive().reply(eui, cli.value(QStringLiteral("--from")), cli.value(QStringLiteral("--to")), &error);
    if (!error.isEmpty())
        throw Exception(error);
    if (format)
        reply = exportReply(reply, *format, ExportOptions::load(AppIni()));
    if (cli.has(QStringLiteral("--out")))
        writeReplacedFile(out, std::string_view(reply.constData(), size_t(reply.size())));
    else
        writeStdout(reply);
    return ExitOk;
}

int archive(const QStringList& args) {
    const CliArgs cli(args, {},
                      {QStringLiteral("--dev"), QStringLiteral("--from"), QStringLiteral("--to"),
                       QStringLiteral("--format"), QStringLiteral("--out"), QStringLiteral("--ini")});
    // The --ini check runs before the action is looked at, so a bad settings path is reported even
    // with a wrong or missing action.
    checkSettingsFile(cli);
    const QString action = cli.positional().value(0);
    if (action == QLatin1String("list"))
        return listDevices(cli);
    if (action == QLatin1String("get"))
        return getMessages(cli);
    // Reached for an empty action too: with no positional argument, value(0) gives an empty
    // string.
    throw UsageError(QStringLiteral("archive takes list or get"));
}

} // namespace

std::vector<CliCommand> archiveCommands() {
    return {
        {QStringLiteral("archive"),
         QStringLiteral("archive list | archive get --dev EUI [--from TIME] [--to TIME] "
                        "[--format json|csv|csv-excel|gpx|kml|geojson] [--out FILE] [--ini FILE]"),
         QStringLiteral("List the archived devices, or print a device's archived messages."),
         QStringLiteral("Every device log that the window or get-log receives is also kept in the archive\n"
                        "(Path in section \"Archive\" of the settings file; by default archive.gpkg in the\n"
                        "data folder beside it).\n"
                        "  list   one line per device: Name, DevEUI, first and last StationDT, Count\n"
                        "         (tab separated, with a header line)\n"
                        "  get    the device's messages between --from and --to (StationDT as the service\n"
                        "         writes it, \"YYYY-MM-DD hh:mm:ss\", both included; open when left out),\n"
                        "         newest first, as a reply of the service's form (json, the default) or\n"
                        "         in one of the formats of convert\n"
                        "  --out FILE   write FILE, replaced only once it is complete (default: stdout)\n"
                        "Fails (exit 1) when the archive cannot be read or holds nothing of the device."),
         archive},
    };
}
