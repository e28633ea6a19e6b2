// get-log, send-downlink, dl-status, send-url and password set: the requests of the window, signed and
// sent the same way, with the log lines on stderr and the result on stdout.

#include "Cli.h"
#include "Conversions.h"
#include "ExportFormats.h"
#include "IniFile.h"
#include "JsonDocument.h"
#include "LogTable.h"
#include "LogText.h"
#include "MessageArchive.h"
#include "PasswordStore.h"
#include "Queries.h"
#include "ReplacedFile.h"
#include "ReplyTable.h"
#include "ServiceClient.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// The settings section from which protocol() reads "Protocol", and which every request hands to
// ServiceClient.
const QString kWindowSection = QStringLiteral("Form7");

// The log pane on stderr: colours only on a terminal (and not with $NO_COLOR); the reply itself goes
// to stdout as the chosen result, so it is not echoed here. Lines carry text of the service (status
// line, error texts, the reason of an error reply), so their control characters are shown as "|".
class StderrView : public RequestView {
public:
    // By default the reply is printed as received: its bytes are kept, and it is never decoded.
    explicit StderrView(ReplyNeeds needs = {false, true})
        : colour_(::isatty(STDERR_FILENO) == 1 && qEnvironmentVariableIsEmpty("NO_COLOR")), needs_(needs) {}

    // terminalText replaces the line's control characters before any escape sequence is added, so
    // only this code's own colour codes reach the terminal. The third argument is not used.
    void log(const QString& line, TColor colour, int) override {
        const std::string text = terminalText(line).toStdString();
        std::string out;
        // A 24-bit colour sequence (38;2;R;G;B) wraps the text and is reset before the newline.
        // Empty lines get no codes.
        if (colour_ && !line.isEmpty())
            out = "\x1b[38;2;" + std::to_string(redOf(colour)) + ';' + std::to_string(greenOf(colour)) + ';' +
                  std::to_string(blueOf(colour)) + 'm' + text + "\x1b[0m\n";
        else
            out = text + '\n';
        std::fwrite(out.data(), 1, out.size(), stderr);
        // Each line is flushed at once, so log lines appear as the request progresses rather than
        // at exit.
        std::fflush(stderr);
    }
    // The table is moved into the view so that getLog can write it as TSF after the request ends.
    void showTable(LogTable& table) override { table_ = std::move(table); }
    void appendReply(const ReplyText&) override {}
    ReplyNeeds needs() const override { return needs_; }

    LogTable& table() { return table_; }

private:
    bool colour_;
    ReplyNeeds needs_;
    LogTable table_;
};

// One line from stdin without its line end; with a terminal, asked for without echo.
QString readPasswordLine(const QString& prompt) {
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    // saved is read only when stdin is a terminal, and then restored with the same flag. The
    // terminal is never left without echo once the line is read.
    termios saved{};
    if (terminal) {
        std::fputs(prompt.toUtf8().constData(), stderr);
        std::fflush(stderr);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also discards input typed before the prompt, so that text cannot become the
        // password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool got = bool(std::getline(std::cin, line));
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The user's Enter was not echoed, so a newline is written to stderr to end the prompt
        // line.
        std::fputs("\n", stderr);
    }
    // An empty line that was read is still a result here; only a stdin at end of file with nothing
    // read throws. A last line without a line end counts as read.
    if (!got && line.empty())
        throw Exception(QStringLiteral("no password on standard input"));
    // Trailing CR and LF are stripped, so a Windows-style "secret\r" gives "secret".
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return QString::fromUtf8(line);
}

// The password: --password-stdin, else $BRIMFOLD_PASSWORD, else the one stored for the company.
QString resolvePassword(const CliArgs& cli, const QString& company, bool required) {
    if (cli.has(QStringLiteral("--password-stdin")))
        return readPasswordLine(QStringLiteral("Password for %1: ").arg(company));
    // The variable counts when merely set, so an empty BRIMFOLD_PASSWORD gives an empty password
    // and no lookup.
    if (qEnvironmentVariableIsSet("BRIMFOLD_PASSWORD"))
        return qEnvironmentVariable("BRIMFOLD_PASSWORD");
    QString stored;
    try {
        // With no company, nothing is looked up and the stored password stays empty.
        stored = company.isEmpty() ? QString() : LoadPWD(passwordName(company), passwordKey());
    } catch (const EPasswordError& e) {
        throw Exception(e.message() + QStringLiteral(" Store it again with \"brimfold-cli password set --company "
                                                     "%1\", or give one with BRIMFOLD_PASSWORD or --password-stdin.")
                                          .arg(company));
    }
    // Only callers that need a password throw here. Otherwise an empty string is returned, as
    // send-url does without --sign.
    if (stored.isEmpty() && required)
        throw Exception(QStringLiteral("no password for company \"%1\": set BRIMFOLD_PASSWORD, use --password-stdin, "
                                       "or store one with \"brimfold-cli password set --company %1\"")
                            .arg(company));
    return stored;
}

QString required(const CliArgs& cli, const QString& name) {
    // Both an absent option and an empty value count as missing.
    if (!cli.has(name) || cli.value(name).isEmpty())
        throw UsageError(QStringLiteral("%1 is required").arg(name));
    return cli.value(name);
}

// The protocol as the window has it: the option, else the setting "Protocol" (default "HTTPS").
QString protocol(const CliArgs& cli) {
    QString protocol = cli.value(QStringLiteral("--protocol"));
    if (!cli.has(QStringLiteral("--protocol")))
        protocol =
            NamedSettings(kWindowSection).LoadRegString(QStringLiteral("Protocol"), QStringLiteral("HTTPS"), false);
    // The comparison ignores case, and the result is always spelled "HTTPS" or "Develop".
    if (protocol.compare(QLatin1String("HTTPS"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("HTTPS");
    if (protocol.compare(QLatin1String("Develop"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Develop");
    // The error message depends on where the bad value came from: the option, or the stored
    // setting, which the message then quotes.
    if (cli.has(QStringLiteral("--protocol")))
        throw UsageError(QStringLiteral("--protocol takes HTTPS or Develop"));
    throw UsageError(QStringLiteral("the settings file selects no protocol (\"%1\"); give --protocol HTTPS or Develop")
                         .arg(protocol));
}

// "YYYY-MM-DD hh:mm:ss", local time.
DateTime localTimeArg(const CliArgs& cli, const QString& name) {
    const QString text = required(cli, name);
    // The pattern is compiled once and requires exactly this layout. "2024-1-5 10:00:00" or a
    // trailing blank fails.
    static const QRegularExpression re(QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$)"));
    const auto m = re.match(text);
    DateTime date = 0;
    // The date part must be accepted by tryEncodeDate. The time limits reject "24:00:00" and ":60"
    // values.
    if (!m.hasMatch() || !tryEncodeDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), date) ||
        m.captured(4).toInt() > 23 || m.captured(5).toInt() > 59 || m.captured(6).toInt() > 59)
        throw UsageError(QStringLiteral("%1 takes a local time \"YYYY-MM-DD hh:mm:ss\", not \"%2\"").arg(name, text));
    return composeDateTime(date, encodeTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), 0));
}

void writeResult(const CliArgs& cli, const QByteArray& bytes) {
    if (!cli.has(QStringLiteral("--out"))) {
        writeStdout(bytes);
        return;
    }
    // The --out file receives the whole result at once, through writeReplacedFile.
    writeReplacedFile(cli.value(QStringLiteral("--out")), std::string_view(bytes.constData(), size_t(bytes.size())));
}

// An --out file that cannot be written is wrong usage, found before the request is sent (and its
// password stored). What killed runs left beside it goes.
void checkOut(const CliArgs& cli) {
    if (!cli.has(QStringLiteral("--out")))
        return;
    const QString path = cli.value(QStringLiteral("--out"));
    if (const QString reason = ReplacedFile::obstacle(path); !reason.isEmpty())
        throw UsageError(QStringLiteral("cannot write --out \"%1\": %2").arg(path, reason));
    const QFileInfo out(path);
    // For a symbolic link, leftovers are removed from the folder of its target. A link whose
    // target cannot be resolved falls back to the folder of the path as given.
    const QString target = out.isSymLink() ? out.canonicalFilePath() : QString();
    removeStaleExportFiles(QFileInfo(target.isEmpty() ? path : target).absolutePath());
}

// The cap of --max-reply-mb, else the settings' MaxReplyMB; the message of a larger reply names the option.
void useReplyCap(ServiceClient& client) {
    client.setReplyCap(maxReplyOption(), raiseCapHint());
}

// The table as TSF text, streamed to stdout or to the --out file.
void writeTsfResult(const CliArgs& cli, const LogTable& table) {
    if (!cli.has(QStringLiteral("--out"))) {
        table.writeTSF([](std::string_view piece) { writeStdout(piece); });
        return;
    }
    ReplacedFile file(cli.value(QStringLiteral("--out")));
    table.writeTSF([&file](std::string_view piece) { file.write(piece); });
    // commit runs only after writeTSF returns, so a write that throws leaves the old file in
    // place.
    file.commit();
}

const QStringList kPasswordFlags = {QStringLiteral("--password-stdin")};

// a is taken by value, so the shared kPasswordFlags list is never changed.
QStringList with(QStringList a, const QStringList& b) {
    a += b;
    return a;
}

int getLog(const QStringList& args) {
    const CliArgs cli(
        args,
        with(kPasswordFlags, {QStringLiteral("--gps-only"), QStringLiteral("--extra-info"), QStringLiteral("--all")}),
        {QStringLiteral("--company"), QStringLiteral("--dev"), QStringLiteral("--from"), QStringLiteral("--to"),
         QStringLiteral("--pcnt"), QStringLiteral("--protocol"), QStringLiteral("--server"), QStringLiteral("--format"),
         QStringLiteral("--out"), QStringLiteral("--ini")});
    cli.expectPositional(0, 0);
    DeviceLogRequest request;
    request.company = required(cli, QStringLiteral("--company"));
    request.devEui = cli.value(QStringLiteral("--dev"));
    // Unlike --company, an empty --dev value passes; only an absent --dev is refused.
    if (!cli.has(QStringLiteral("--dev")))
        throw UsageError(QStringLiteral("--dev is required"));
    request.start = localTimeArg(cli, QStringLiteral("--from"));
    request.end = localTimeArg(cli, QStringLiteral("--to"));
    // The point count stays text and is passed on unchecked, "100" when absent.
    request.maxPoints = cli.value(QStringLiteral("--pcnt"), QStringLiteral("100"));
    request.gpsOnly = cli.has(QStringLiteral("--gps-only"));
    request.extraInfo = cli.has(QStringLiteral("--extra-info"));
    const QString format = cli.value(QStringLiteral("--format"), QStringLiteral("json"));
    const std::optional<ExportFormat> exportFormat = exportFormatFromName(format);
    // tsf and flat are formats of this command alone, not export formats, so they are listed apart
    // from the exportFormatFromName check.
    if (format != QLatin1String("json") && format != QLatin1String("tsf") && format != QLatin1String("flat") &&
        !exportFormat)
        throw UsageError(QStringLiteral("--format takes json, tsf, flat, csv, csv-excel, gpx, kml or geojson"));
    // checkOut and the format check run before any settings or password. Wrong usage exits 2 with
    // nothing sent and nothing stored.
    checkOut(cli);

    useSettingsFile(cli);
    // Brace initialisation runs left to right, so protocol(cli) is checked before resolvePassword
    // may prompt on stdin.
    RequestInputs inputs{protocol(cli), request.company, QString(), passwordKey()};
    inputs.password = resolvePassword(cli, request.company, true);

    // json prints the bytes as received, tsf the table: neither needs the reply as text.
    const bool asReceived = format == QLatin1String("json");
    // The view's needs follow from the format. json gives {false, true}, keeping the raw bytes
    // only; tsf gives {false, false}, since it uses the table; flat and export formats give {true,
    // false}, since they need the reply as text.
    StderrView view(ReplyNeeds{!asReceived && format != QLatin1String("tsf"), asReceived});
    NamedSettings settings(kWindowSection);
    ColumnList columns;
    ServiceClient client(view, settings, columns);
    useReplyCap(client);
    // Only get-log archives what it receives; the other requests set no archiver.
    client.setArchiver(replyArchiver(NamedSettings(kArchiveSection)));
    const QString server = cli.value(QStringLiteral("--server"));
    const RequestOutcome outcome = cli.has(QStringLiteral("--all"))
                                       ? client.fetchAll(request, server, inputs)
                                       : client.SendJSON(deviceLogQuery(request), server, inputs);
    // JSON that is no device log (the service's error inside its JSON) was named on stderr. A reply
    // that is no JSON at all is printed as received by --format json, and refused by the others.
    if (!outcome.ok || (outcome.replyIsJson && !outcome.noTable.isEmpty()))
        return ExitFailure;
    // A Fetch all that stopped early prints the pages it has, and says so by its exit code.
    const int done = outcome.partial ? ExitFailure : ExitOk;

    if (format == QLatin1String("json")) {
        writeResult(cli, outcome.reply.body);
        return done;
    }
    // Every branch below needs the reply decoded as JSON, unlike json, which printed the raw bytes
    // above.
    if (!outcome.replyIsJson)
        throw Exception(QStringLiteral("the reply is not one JSON value, so it has no %1 form; "
                                       "--format json prints it as received")
                            .arg(format));
    if (exportFormat) {
        writeResult(cli, exportReply(outcome.text.utf8(), *exportFormat, ExportOptions::load(AppIni())));
        return done;
    }
    if (format == QLatin1String("tsf")) {
        writeTsfResult(cli, view.table());
        return done;
    }
    FlatJsonList sl;
    // The flattened list is built in memory first, then written in one piece, so --out gets it
    // whole.
    jsonToStringlistUtf8(replaceNonAscii(outcome.text.toString()).toUtf8(), sl);
    QByteArray flat;
    writeFlatLines(sl, [&flat](std::string_view piece) { flat.append(piece.data(), qsizetype(piece.size())); });
    writeResult(cli, flat);
    return done;
}

// send-downlink and dl-status: the console's two buttons, the reply printed as received.
int downlink(const QStringList& args, bool send) {
    // Only send-downlink accepts --payload and --provider; dl-status refuses them as unknown
    // options.
    QStringList options = {QStringLiteral("--company"), QStringLiteral("--dev"), QStringLiteral("--server"),
                           QStringLiteral("--protocol"), QStringLiteral("--ini")};
    if (send)
        options << QStringLiteral("--payload") << QStringLiteral("--provider");
    const CliArgs cli(args, kPasswordFlags, options);
    cli.expectPositional(0, 0);
    const QString company = required(cli, QStringLiteral("--company"));
    const QString dev = required(cli, QStringLiteral("--dev"));
    QString query;
    if (send) {
        // Typed into the console, the payload keeps only 0-9 and A-Z, letters in upper case.
        QString payload;
        for (const QChar c : required(cli, QStringLiteral("--payload")))
            if (const QChar kept = filterPayloadKey(c); kept.unicode() >= 32)
                payload.append(kept);
        const QString provider = required(cli, QStringLiteral("--provider"));
        query = sendDownlinkQuery(company, dev, payload, provider);
    } else {
        query = downlinkStatusQuery(company, dev);
    }
    // The query is built before the settings file is selected, so argument errors exit 2 first.
    useSettingsFile(cli);
    RequestInputs inputs{protocol(cli), company, resolvePassword(cli, company, true), passwordKey()};
    StderrView view;
    NamedSettings settings(kWindowSection);
    ColumnList columns;
    ServiceClient client(view, settings, columns);
    useReplyCap(client);
    const RequestOutcome outcome = client.SendJSON(query, cli.value(QStringLiteral("--server")), inputs);
    if (!outcome.ok)
        return ExitFailure;
    writeStdout(outcome.reply.body);
    // A newline is added so that the shell prompt starts on its own line. An empty reply prints a
    // lone newline here, unlike send-url.
    if (!outcome.reply.body.endsWith('\n'))
        writeStdout(std::string_view("\n", 1));
    return ExitOk;
}

int sendUrl(const QStringList& args) {
    const CliArgs cli(args, with(kPasswordFlags, {QStringLiteral("--sign")}),
                      {QStringLiteral("--company"), QStringLiteral("--ini")});
    cli.expectPositional(1, 1);
    const bool sign = cli.has(QStringLiteral("--sign"));
    const QString company = cli.value(QStringLiteral("--company"));
    // With --sign, a password source must be named before anything else runs. Without a company,
    // only stdin or the variable can provide it.
    if (sign && company.isEmpty() && !cli.has(QStringLiteral("--password-stdin")) &&
        !qEnvironmentVariableIsSet("BRIMFOLD_PASSWORD"))
        throw UsageError(QStringLiteral("--sign needs a password: --company C (its stored password), "
                                        "$BRIMFOLD_PASSWORD or --password-stdin"));
    useSettingsFile(cli);
    // The protocol is left empty because the URL is sent complete. A password is required only
    // when signing.
    RequestInputs inputs{QString(), company, resolvePassword(cli, company, sign), passwordKey()};
    StderrView view;
    NamedSettings settings(kWindowSection);
    ColumnList columns;
    ServiceClient client(view, settings, columns);
    // The password is stored again only when it belongs to a company.
    client.setStorePassword(!company.isEmpty());
    useReplyCap(client);
    const RequestOutcome outcome = client.SendJSONTest(cli.positional().first(), sign, inputs);
    if (!outcome.ok)
        return ExitFailure;
    writeStdout(outcome.reply.body);
    if (!outcome.reply.body.isEmpty() && !outcome.reply.body.endsWith('\n'))
        writeStdout(std::string_view("\n", 1));
    return ExitOk;
}

int password(const QStringList& args) {
    const CliArgs cli(args, {}, {QStringLiteral("--company"), QStringLiteral("--ini")});
    cli.expectPositional(1, 1);
    if (cli.positional().first() != QLatin1String("set"))
        throw UsageError(QStringLiteral("unknown password action \"%1\"").arg(cli.positional().first()));
    const QString company = required(cli, QStringLiteral("--company"));
    // The settings file is selected before reading the line, so the password goes into the file of
    // --ini when given.
    useSettingsFile(cli);
    const QString password = readPasswordLine(QStringLiteral("Password for %1: ").arg(company));
    if (password.isEmpty())
        throw Exception(QStringLiteral("the password is empty; nothing was stored"));
    SavePWD(passwordName(company), password, passwordKey());
    // The message names the file the password was stored in, taken from iniPath() after
    // useSettingsFile.
    std::fprintf(stderr, "Stored the password of %s in %s\n", company.toUtf8().constData(),
                 iniPath().toUtf8().constData());
    return ExitOk;
}

// Appended to the details of every request command below.
const QString kCommonHelp =
    QStringLiteral("The settings file is the window's (brimfold.ini beside the window's program), or --ini FILE.\n"
                   "The password comes from --password-stdin (one line), else $BRIMFOLD_PASSWORD, else the one\n"
                   "stored for the company; it is never taken as an argument, and is stored (encrypted) after a\n"
                   "successful request, as the window does. The log lines go to stderr (coloured on a terminal),\n"
                   "the result to stdout. Exit code 1 when the request or the reply fails, with the window's red\n"
                   "line on stderr (and the service's reason below it). A password that cannot be stored adds a\n"
                   "red line; the result is still printed, with exit code 0. The setting StallTimeoutSeconds\n"
                   "(default 60) ends a request when the service sends nothing for that long. A reply above\n"
                   "--max-reply-mb N MB (else the setting MaxReplyMB, default 1024) is refused.");

} // namespace

// send-downlink and dl-status share downlink(), bound to its send flag by the two lambdas.
std::vector<CliCommand> requestCommands() {
    return {
        {QStringLiteral("get-log"),
         QStringLiteral("get-log --company C --dev EUI --from T --to T [--pcnt N] [--gps-only] [--extra-info] "
                        "[--all] [--protocol HTTPS|Develop] [--server NAME] [--format "
                        "json|tsf|flat|csv|csv-excel|gpx|kml|geojson] [--out FILE] "
                        "[--max-reply-mb N] [--password-stdin] [--ini FILE]"),
         QStringLiteral("Download a device's message log, as the Download button does."),
         QStringLiteral(
             "T is local time, \"YYYY-MM-DD hh:mm:ss\". --pcnt defaults to 100. The protocol\n"
             "defaults to the window's setting \"Protocol\"; with --server NAME the request goes\n"
             "to https://NAME:1080/json/. --format json (default) prints the reply exactly as\n"
             "received; tsf prints the log table as \"table\" does; flat the flattened list as\n"
             "\"flatten\" does; csv, csv-excel, gpx, kml and geojson as \"convert\" does. --out FILE writes\n"
             "the result there instead, replacing the file only once the whole result is written; a FILE "
             "whose folder is missing or cannot be\n"
             "written, or that is a folder or read-only, is wrong usage (exit 2) and nothing is\n"
             "sent.\n"
             "--all fetches the whole log of the window past --pcnt: page by page backwards from\n"
             "--to, each page ending at the oldest message of the one before, until a page holds\n"
             "fewer than --pcnt messages or --from is reached; the pages are printed as one reply,\n"
             "every message once, with one line per page on stderr. A page that fails, or one\n"
             "that brings nothing older, ends the fetch with a red line: the pages so far are\n"
             "printed and the exit code is 1.\n") +
             kCommonHelp,
         getLog},
        {QStringLiteral("send-downlink"),
         QStringLiteral("send-downlink --company C --dev EUI --payload P --provider NAME [--server NAME] "
                        "[--protocol HTTPS|Develop] [--password-stdin] [--ini FILE]"),
         QStringLiteral("Send a downlink payload to a device (ThingparkKPN or Sigfox)."),
         QStringLiteral("The payload keeps only 0-9 and A-Z, letters in upper case, as the console's edit\n"
                        "does. The reply is printed as received.\n") +
             kCommonHelp,
         [](const QStringList& args) { return downlink(args, true); }},
        {QStringLiteral("dl-status"),
         QStringLiteral("dl-status --company C --dev EUI [--server NAME] [--protocol HTTPS|Develop] "
                        "[--password-stdin] [--ini FILE]"),
         QStringLiteral("Ask for the state of a device's last downlink."),
         QStringLiteral("The reply is printed as received.\n") + kCommonHelp,
         [](const QStringList& args) { return downlink(args, false); }},
        {QStringLiteral("send-url"),
         QStringLiteral("send-url URL [--sign] [--company C] [--password-stdin] [--ini FILE]"),
         QStringLiteral("Send a complete address as typed (Send Raw), or signed (Send Secure)."),
         QStringLiteral("With --sign the time part and the token are appended to the address's\n"
                        "parameters. Nothing else is changed: an address with a blank is refused.\n"
                        "With --company the company's stored password signs, and is stored again.\n") +
             kCommonHelp,
         sendUrl},
        {QStringLiteral("password"), QStringLiteral("password set --company C [--ini FILE]"),
         QStringLiteral("Store a company's password (read from stdin) in the settings file."),
         QStringLiteral("Reads one line from standard input (asked for without echo on a terminal) and\n"
                        "stores it encrypted under \"Pwd_\" + company, as the window does after a request (a\n"
                        "company with \"=\" or a line break: \"PwdHex_\" + its UTF-8 bytes in hexadecimal)."),
         password},
    };
}
