#pragma once

#include "Exceptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

// The command-line client: a table of commands, each with a handler that gets the arguments after
// its name. Handlers return an exit code; they throw UsageError for wrong arguments (exit 2, with
// the command's usage) and Exception for failures (exit 1, with the message on stderr).

class FlatJsonList;
enum class ExportFormat;

enum ExitCode { ExitOk = 0, ExitFailure = 1, ExitUsage = 2 };

class UsageError : public Exception {
public:
    using Exception::Exception;
};

struct CliCommand {
    QString name;    // "table"
    QString usage;   // "table [FILE|-] [--keep-columns] [--ini FILE]"
    QString summary; // one line for the command list
    QString details; // shown by "COMMAND --help" below the usage; may be empty
    std::function<int(const QStringList& args)> run;
};

// Command groups; each lives in its own source file and is registered in main.cpp.
std::vector<CliCommand> resultsCommands();
std::vector<CliCommand> requestCommands();
std::vector<CliCommand> chartCommands();
std::vector<CliCommand> archiveCommands();

// The arguments of one command: options (flags and options with a value) and positional arguments.
// "--name=value" and "--name value" both work; "--" ends the options; "-" is positional (stdin).
class CliArgs {
public:
    CliArgs(const QStringList& args, const QStringList& flags, const QStringList& valueOptions);

    bool has(const QString& name) const { return seen_.contains(name); }
    QString value(const QString& name, const QString& def = QString()) const;
    const QStringList& positional() const { return positional_; }
    // Throws UsageError unless there are between min and max positional arguments.
    void expectPositional(int min, int max) const;

private:
    QStringList seen_;
    QStringList values_; // parallel to seen_
    QStringList positional_;
};

// The settings file shared with the window: "brimfold.ini" beside the window's program.
QString windowIniPath();
// Throws UsageError when --ini names a folder, or a file whose folder does not exist (nothing is
// created for it then).
void checkSettingsFile(const CliArgs& cli);
// Makes the settings file the one of --ini FILE (checked as above), or else the window's.
void useSettingsFile(const CliArgs& cli);

// The flattened lines, each followed by LF, handed to write piece by piece.
void writeFlatLines(const FlatJsonList& sl, const std::function<void(std::string_view)>& write);

// The option that raises the cap on a reply's size, given before or after any command.
inline const QString kMaxReplyOption = QStringLiteral("--max-reply-mb");
// The cap on a reply's size in bytes for "--max-reply-mb N": N MB, or none for a value that is not a
// whole number above 0 (the default then applies).
std::optional<std::int64_t> parseMaxReplyMB(const QString& value);
// The cap of --max-reply-mb for this run, set once before the command runs; none when not given.
void setMaxReplyOption(std::optional<std::int64_t> bytes);
std::optional<std::int64_t> maxReplyOption();
// The cap that applies to a reply read by a command: --max-reply-mb, else 1024 MB.
std::int64_t inputCapBytes();
// What the message of an over-sized reply adds on the command line.
QString raiseCapHint();

// Reads a whole file as bytes; "-" or an empty name reads standard input. Throws Exception on failure,
// and when the input is larger than inputCapBytes() (a file without reading it, standard input as soon
// as it passes the cap, its buffer never larger than the cap).
QByteArray readInput(const QString& fileName);
// Writes bytes to standard output; throws Exception when they cannot be written.
void writeStdout(std::string_view bytes);
void writeStdout(const QByteArray& bytes);
// Flushes what writeStdout buffered; throws Exception when it cannot be written.
void flushStdout();
