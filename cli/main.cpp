// brimfold-cli: the command-line client. Exit code 0 on success, 1 on failure (message on stderr),
// 2 on wrong usage.

#include "Cli.h"
#include "IniFile.h"
#include "LogText.h"
#include "VersionInfo.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <exception>

namespace {

std::vector<CliCommand> allCommands() {
    std::vector<CliCommand> commands;
    auto add = [&commands](std::vector<CliCommand> group) {
        for (auto& command : group)
            commands.push_back(std::move(command));
    };
    // Command groups, one line each.
    add(resultsCommands());
    add(requestCommands());
    add(chartCommands());
    add(archiveCommands());
    return commands;
}

void printErr(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

QString programHelp(const std::vector<CliCommand>& commands) {
    QString text = QStringLiteral("Usage: brimfold-cli [--ini FILE] COMMAND [ARGS...]\n"
                                  "       brimfold-cli COMMAND --help\n"
                                  "       brimfold-cli --version\n\nCommands:\n");
    for (const auto& command : commands)
        text += QStringLiteral("  %1%2\n").arg(command.name.leftJustified(16), command.summary);
    text += QStringLiteral("\n--ini FILE chooses the settings file, before or after the command; "
                           "its folder must exist.\n");
    text += QStringLiteral("--max-reply-mb N accepts replies (downloaded or read) of up to N MB, before or after the "
                           "command;\nthe default is 1024, or for get-log the window's setting MaxReplyMB.\n");
    text += QStringLiteral("\nExit code: 0 on success, 1 on failure (message on stderr), 2 on wrong usage.\n");
    return text;
}

QString commandHelp(const CliCommand& command) {
    QString text = QStringLiteral("Usage: brimfold-cli %1\n\n%2\n").arg(command.usage, command.summary);
    if (!command.details.isEmpty())
        text += QLatin1Char('\n') + command.details + QLatin1Char('\n');
    return text;
}

// Runs one command with its arguments, turning its errors into messages and exit codes.
int runCommand(const CliCommand& command, const QStringList& args) {
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        writeStdout(commandHelp(command).toUtf8());
        flushStdout();
        return ExitOk;
    }
    try {
        const int code = command.run(args);
        flushStdout();
        return code;
    } catch (const UsageError& e) {
        printErr(QStringLiteral("brimfold-cli %1: %2\nUsage: brimfold-cli %3\n")
                     .arg(command.name, terminalText(e.message()), command.usage));
        return ExitUsage;
    } catch (const Exception& e) {
        // Messages may quote text from outside (a file's content, a path): shown as the log shows it.
        printErr(QStringLiteral("brimfold-cli %1: %2\n").arg(command.name, terminalText(e.message())));
        return ExitFailure;
    } catch (const std::bad_alloc&) {
        printErr(QStringLiteral("brimfold-cli %1: out of memory\n").arg(command.name));
        return ExitFailure;
    } catch (const std::exception& e) {
        printErr(QStringLiteral("brimfold-cli %1: %2\n").arg(command.name, QString::fromLocal8Bit(e.what())));
        return ExitFailure;
    }
}

// The program's name and the version the window's caption shows.
QString versionText() {
    const TVersionInfo info;
    return QStringLiteral("brimfold-cli %1 (%2)\n").arg(info.FileVersion(), info.ProductName());
}

// Options before the command, as in "brimfold-cli --ini FILE get-log ...". --ini goes to the command
// as if it followed it; the command's own parsing checks it (and refuses it given twice).
struct Leading {
    QStringList forCommand;
    QStringList rest; // the command and its arguments
    bool version = false;
};

Leading splitLeadingOptions(const QStringList& arguments) {
    Leading leading;
    int i = 0;
    for (; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String("--version")) {
            leading.version = true;
        } else if (arg.startsWith(QLatin1String("--ini="))) {
            leading.forCommand << arg;
        } else if (arg == QLatin1String("--ini")) {
            if (i + 1 >= arguments.size())
                throw UsageError(QStringLiteral("option --ini needs a value"));
            leading.forCommand << arg << arguments[++i];
        } else {
            break;
        }
    }
    leading.rest = arguments.mid(i);
    return leading;
}

// Takes "--max-reply-mb N" (or "=N") out of the arguments, wherever it stands before "--", and makes it
// the cap of this run; a value that is not a whole number above 0 leaves the default.
QStringList takeMaxReplyOption(const QStringList& arguments) {
    QStringList rest;
    bool seen = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String("--")) {
            rest += arguments.mid(i);
            break;
        }
        QString value;
        if (arg == kMaxReplyOption) {
            if (i + 1 >= arguments.size())
                throw UsageError(QStringLiteral("option %1 needs a value").arg(kMaxReplyOption));
            value = arguments[++i];
        } else if (arg.startsWith(kMaxReplyOption + QLatin1Char('='))) {
            value = arg.mid(kMaxReplyOption.size() + 1);
        } else {
            rest << arg;
            continue;
        }
        if (seen)
            throw UsageError(QStringLiteral("option %1 given twice").arg(kMaxReplyOption));
        seen = true;
        setMaxReplyOption(parseMaxReplyMB(value));
    }
    return rest;
}

int run(const QStringList& allArguments) {
    const std::vector<CliCommand> commands = allCommands();
    Leading leading;
    try {
        leading = splitLeadingOptions(takeMaxReplyOption(allArguments));
    } catch (const UsageError& e) {
        printErr(QStringLiteral("brimfold-cli: %1\n\n").arg(e.message()) + programHelp(commands));
        return ExitUsage;
    }
    if (leading.version) {
        writeStdout(versionText().toUtf8());
        flushStdout();
        return ExitOk;
    }
    const QStringList& arguments = leading.rest;
    if (arguments.isEmpty()) {
        if (!leading.forCommand.isEmpty())
            printErr(QStringLiteral("brimfold-cli: a command is missing\n\n"));
        printErr(programHelp(commands));
        return ExitUsage;
    }
    const QString& first = arguments.first();
    if (first == QLatin1String("--help") || first == QLatin1String("-h") || first == QLatin1String("help")) {
        if (arguments.size() > 1) {
            for (const auto& command : commands)
                if (command.name == arguments[1]) {
                    writeStdout(commandHelp(command).toUtf8());
                    flushStdout();
                    return ExitOk;
                }
            printErr(QStringLiteral("brimfold-cli: unknown command \"%1\"\n").arg(arguments[1]));
            return ExitUsage;
        }
        writeStdout(programHelp(commands).toUtf8());
        flushStdout();
        return ExitOk;
    }
    for (const auto& command : commands) {
        if (command.name != first)
            continue;
        return runCommand(command, leading.forCommand + arguments.mid(1));
    }
    printErr(QStringLiteral("brimfold-cli: unknown command \"%1\"\n\n").arg(first) + programHelp(commands));
    return ExitUsage;
}

} // namespace

int main(int argc, char* argv[]) {
    // Under a file-size limit a write that passes it fails with EFBIG, which every writer reports,
    // instead of ending the program before the reply it already got is printed.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brimfold-cli"));
    removeTempFilesOnSignals(); // a killed run leaves no temporary copy of the settings (with passwords)
    try {
        return run(QCoreApplication::arguments().mid(1));
    } catch (const std::exception& e) {
        // Output that cannot be written after a command ran, or help text that cannot be written.
        printErr(QStringLiteral("brimfold-cli: %1\n").arg(QString::fromLocal8Bit(e.what())));
        return ExitFailure;
    }
}
