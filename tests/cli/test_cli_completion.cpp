// The shell completion files (resources/completion/) against brimfold-cli's own help: every command,
// every option of a command's usage line and every listed value (--format csv|gpx|...) is completed,
// and bash offers no option the command does not take.

#include "common/CliProcess.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// Both paths come from the build's completion folder, so the files checked are the ones in the
// source tree.
const QString kBash = QStringLiteral(BRIMFOLD_COMPLETION_DIR "/brimfold-cli.bash");
const QString kZsh = QStringLiteral(BRIMFOLD_COMPLETION_DIR "/_brimfold-cli");
// Every command takes these besides those of its usage line.
const QSet<QString> kEveryCommand = {QStringLiteral("--max-reply-mb"), QStringLiteral("--help")};

struct Listed {
    QStringList commands;
    QSet<QString> programOptions;                       // of "brimfold-cli --help"
    QMap<QString, QSet<QString>> options;               // command -> its usage line's options
    QMap<QString, QMap<QString, QSet<QString>>> values; // command -> option -> the values listed
};

// Collects one capture group from every match; a set, so an option mentioned twice counts once.
QSet<QString> matches(const QRegularExpression& re, const QString& text, int group = 0) {
    QSet<QString> found;
    for (const QRegularExpressionMatch& m : re.globalMatch(text))
        found.insert(m.captured(group));
    return found;
}

Listed ReadHelp() {
    // Any long option: two dashes, a lower-case letter, then lower-case letters or dashes.
    const QRegularExpression option(QStringLiteral("--[a-z][a-z-]*"));
    // "--format json|tsf|flat": words without a dot (not "--out FILE.png|FILE.svg").
    const QRegularExpression values(QStringLiteral("(--[a-z-]+) ([A-Za-z0-9-]+(?:\\|[A-Za-z0-9-]+)+)(?=[\\]\\s]|$)"));
    Listed listed;
    const CliRun top = RunCli({QStringLiteral("--help")});
    EXPECT_EQ(top.exitCode, 0) << top.err.toStdString();
    const QString help = QString::fromUtf8(top.out);
    // The command list is the block after "Commands:" up to the next blank line, and each command
    // is the first word of its line.
    const QString list = help.section(QStringLiteral("Commands:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
    for (const QString& line : list.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        listed.commands << line.simplified().section(QLatin1Char(' '), 0, 0);
    // Program options are taken from the whole top-level help text, not from a single line.
    listed.programOptions = matches(option, help);
    for (const QString& command : listed.commands) {
        const CliRun run = RunCli({command, QStringLiteral("--help")});
        EXPECT_EQ(run.exitCode, 0) << command.toStdString();
        // Only the first line of a command's help, its usage line, is scanned for options and
        // values.
        const QString usage = QString::fromUtf8(run.out).section(QLatin1Char('\n'), 0, 0);
        EXPECT_TRUE(usage.startsWith(QStringLiteral("Usage: brimfold-cli ") + command)) << usage.toStdString();
        listed.options[command] = matches(option, usage);
        for (const QRegularExpressionMatch& m : values.globalMatch(usage)) {
            const QStringList words = m.captured(2).split(QLatin1Char('|'));
            listed.values[command][m.captured(1)] = QSet<QString>(words.begin(), words.end());
        }
    }
    return listed;
}

// What bash's completion function offers for the words typed, the last one being completed.
QSet<QString> BashCompletes(const QStringList& words) {
    QProcess bash;
    // Inside -c, $0 is "bash" and $1 the completion file. After sourcing it and shifting, the
    // remaining words fill COMP_WORDS, COMP_CWORD points at the last, and COMPREPLY is printed one
    // entry per line. --norc keeps the user's startup file out.
    bash.start(QStringLiteral("bash"), QStringList{QStringLiteral("--norc"), QStringLiteral("-c"),
                                                   QStringLiteral("source \"$1\"; shift; COMP_WORDS=(\"$@\"); "
                                                                  "COMP_CWORD=$(($# - 1)); _brimfold_cli; "
                                                                  "printf '%s\\n' \"${COMPREPLY[@]}\""),
                                                   QStringLiteral("bash"), kBash} +
                                           words);
    EXPECT_TRUE(bash.waitForFinished(20000));
    EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(bash.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return QSet<QString>(lines.begin(), lines.end());
}

// Sorted and space-joined, so two sets compare as strings and a mismatch prints readably.
std::string Names(const QSet<QString>& set) {
    QStringList list(set.begin(), set.end());
    list.sort();
    return list.join(QLatin1Char(' ')).toStdString();
}

TEST(Completion, BashCompletesWhatTheHelpLists) {
    const Listed listed = ReadHelp();
    ASSERT_GE(listed.commands.size(), 9);
    const QSet<QString> commands(listed.commands.begin(), listed.commands.end());
    // An empty last word asks for a fresh word: exactly the listed commands plus help.
    EXPECT_EQ(Names(BashCompletes({QStringLiteral("brimfold-cli"), QString()})),
              Names(commands + QSet<QString>{QStringLiteral("help")}));
    const QSet<QString> leading = BashCompletes({QStringLiteral("brimfold-cli"), QStringLiteral("--")});
    // Containment, not equality: bash may offer more than the options in the top help text.
    EXPECT_TRUE(leading.contains(listed.programOptions))
        << Names(leading) << " lacks some of " << Names(listed.programOptions);

    for (const QString& command : listed.commands) {
        // Also after a leading option with its value, which is no command.
        const QStringList typed = {QStringLiteral("brimfold-cli"), QStringLiteral("--ini"), QStringLiteral("x.ini"),
                                   command};
        // Equality means bash offers every option of the usage line and the common ones, and
        // nothing more.
        EXPECT_EQ(Names(BashCompletes(typed + QStringList{QStringLiteral("--")})),
                  Names(listed.options[command] + kEveryCommand))
            << command.toStdString();
        for (auto [option, values] : listed.values[command].asKeyValueRange())
            EXPECT_EQ(Names(BashCompletes(typed + QStringList{option, QString()})), Names(values))
                << command.toStdString() << " " << option.toStdString();
    }
    // If the values regex stopped matching, every loop over values would pass without checking
    // anything; the eight get-log formats show the parse found them.
    EXPECT_EQ(listed.values[QStringLiteral("get-log")].value(QStringLiteral("--format")).size(), 8); // the parse works
}

// zsh is not needed for the tests: each command's branch of the file names its options and values.
TEST(Completion, ZshCompletesWhatTheHelpLists) {
    QFile file(kZsh);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    ASSERT_TRUE(text.startsWith(QStringLiteral("#compdef brimfold-cli\n")));
    // The common specs run from "common=(" up to the closing parenthesis indented four spaces.
    const QString common = text.section(QStringLiteral("common=("), 1).section(QStringLiteral("\n    )"), 0, 0);
    const Listed listed = ReadHelp();
    for (const QString& command : listed.commands) {
        // The command must appear in the list of command descriptions, written as its name in
        // quotes followed by a colon.
        EXPECT_TRUE(text.contains(QStringLiteral("'%1:").arg(command))) << command.toStdString();
        // A command's branch runs from its "(command)" line up to the first ;; after it.
        const QString branch =
            text.section(QStringLiteral("(%1)\n").arg(command), 1).section(QStringLiteral(";;"), 0, 0);
        ASSERT_FALSE(branch.isEmpty()) << command.toStdString();
        for (const QString& option : listed.options[command] + kEveryCommand) {
            // '--out=[...' or '(- *)--help[...', in the command's branch or among the common ones.
            const QRegularExpression spec(QStringLiteral("['\\)]%1=?\\[").arg(QRegularExpression::escape(option)));
            EXPECT_TRUE(spec.match(branch).hasMatch() || spec.match(common).hasMatch())
                << command.toStdString() << " " << option.toStdString();
        }
        for (auto [option, values] : listed.values[command].asKeyValueRange()) {
            // Matches '--opt=[description]:label:(a b c)' and captures the words inside the
            // parentheses. Values are looked for only in the command's branch, not among the
            // common specs.
            const QRegularExpression spec(
                QStringLiteral("'%1=\\[[^]]*\\]:[^:]*:\\(([^)]*)\\)'").arg(QRegularExpression::escape(option)));
            const QString offered = spec.match(branch).captured(1);
            const QStringList words = offered.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            EXPECT_EQ(Names(QSet<QString>(words.begin(), words.end())), Names(values))
                << command.toStdString() << " " << option.toStdString();
        }
    }
    // zsh -n only parses the file without running it, and the check runs only where zsh is
    // installed.
    if (const QString zsh = QStandardPaths::findExecutable(QStringLiteral("zsh")); !zsh.isEmpty()) {
        QProcess check;
        check.start(zsh, {QStringLiteral("-n"), kZsh});
        ASSERT_TRUE(check.waitForFinished(20000));
        EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
    }
}

} // namespace
