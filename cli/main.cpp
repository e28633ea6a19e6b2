// brimfold-cli: the command-line client. Exit code 0 on success, 1 on failure (message on stderr),
// 2 on wrong usage.

#include "Cli.h"
#include "IniFile.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <exception>

namespace {

std::vector<CliCommand> AllCommands() {
    std::vector<CliCommand> commands;
    auto add = [&commands](std::vector<CliCommand> group) {
        for (auto& command : group)
            commands.push_back(std::move(command));
    };
    // Command groups, one line each.
    add(ResultsCommands());
    add(RequestCommands());
    return commands;
}

void PrintErr(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

QString ProgramHelp(const std::vector<CliCommand>& commands) {
    QString text = QStringLiteral("Usage: brimfold-cli COMMAND [ARGS...]\n"
                                  "       brimfold-cli COMMAND --help\n\nCommands:\n");
    for (const auto& command : commands)
        text += QStringLiteral("  %1%2\n").arg(command.name.leftJustified(16), command.summary);
    text += QStringLiteral("\nExit code: 0 on success, 1 on failure (message on stderr), 2 on wrong usage.\n");
    return text;
}

QString CommandHelp(const CliCommand& command) {
    QString text = QStringLiteral("Usage: brimfold-cli %1\n\n%2\n").arg(command.usage, command.summary);
    if (!command.details.isEmpty())
        text += QLatin1Char('\n') + command.details + QLatin1Char('\n');
    return text;
}

int Run(const QStringList& arguments) {
    const std::vector<CliCommand> commands = AllCommands();
    if (arguments.isEmpty()) {
        PrintErr(ProgramHelp(commands));
        return ExitUsage;
    }
    const QString& first = arguments.first();
    if (first == QLatin1String("--help") || first == QLatin1String("-h") || first == QLatin1String("help")) {
        if (arguments.size() > 1) {
            for (const auto& command : commands)
                if (command.name == arguments[1]) {
                    WriteStdout(CommandHelp(command).toUtf8());
                    FlushStdout();
                    return ExitOk;
                }
            PrintErr(QStringLiteral("brimfold-cli: unknown command \"%1\"\n").arg(arguments[1]));
            return ExitUsage;
        }
        WriteStdout(ProgramHelp(commands).toUtf8());
        FlushStdout();
        return ExitOk;
    }
    for (const auto& command : commands) {
        if (command.name != first)
            continue;
        const QStringList args = arguments.mid(1);
        if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
            WriteStdout(CommandHelp(command).toUtf8());
            FlushStdout();
            return ExitOk;
        }
        try {
            const int code = command.run(args);
            FlushStdout();
            return code;
        } catch (const UsageError& e) {
            PrintErr(QStringLiteral("brimfold-cli %1: %2\nUsage: brimfold-cli %3\n")
                         .arg(command.name, e.message(), command.usage));
            return ExitUsage;
        } catch (const Exception& e) {
            PrintErr(QStringLiteral("brimfold-cli %1: %2\n").arg(command.name, e.message()));
            return ExitFailure;
        } catch (const std::bad_alloc&) {
            PrintErr(QStringLiteral("brimfold-cli %1: out of memory\n").arg(command.name));
            return ExitFailure;
        } catch (const std::exception& e) {
            PrintErr(QStringLiteral("brimfold-cli %1: %2\n").arg(command.name, QString::fromLocal8Bit(e.what())));
            return ExitFailure;
        }
    }
    PrintErr(QStringLiteral("brimfold-cli: unknown command \"%1\"\n\n").arg(first) + ProgramHelp(commands));
    return ExitUsage;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brimfold-cli"));
    RemoveTempFilesOnSignals(); // a killed run leaves no temporary copy of the settings (with passwords)
    // Beyond a file-size limit a write fails (EFBIG) and is reported, rather than ending the program
    // half-way with the temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        return Run(QCoreApplication::arguments().mid(1));
    } catch (const std::exception& e) {
        // Output that cannot be written after a command ran, or help text that cannot be written.
        PrintErr(QStringLiteral("brimfold-cli: %1\n").arg(QString::fromLocal8Bit(e.what())));
        return ExitFailure;
    }
}
