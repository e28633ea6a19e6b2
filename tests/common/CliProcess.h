#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

// One run of brimfold-cli (BRIMFOLD_CLI) as a user starts it.
struct CliRun {
    int exitCode = -1; // -1 when the program did not end normally
    QByteArray out;
    QString err;
    QString lastErrLine() const { return err.trimmed().split(QLatin1Char('\n')).last(); }
    // The request's "Getting: " log line, empty when there is none.
    QString gettingLine() const {
        for (const QString& line : err.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("Getting: ")))
                return line;
        return QString();
    }
};

// Runs the client with input on its standard input; childSetup runs in the child before the program
// starts (limits, signal dispositions).
inline CliRun RunCli(const QStringList& args, const QByteArray& input = QByteArray(),
                     const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                     const std::function<void()>& childSetup = {}) {
    QProcess p;
    p.setProgram(QStringLiteral(BRIMFOLD_CLI));
    if (childSetup)
        p.setChildProcessModifier(childSetup);
    p.setArguments(args);
    p.setProcessEnvironment(env);
    p.start();
    EXPECT_TRUE(p.waitForStarted(10000));
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            QString::fromUtf8(p.readAllStandardError())};
}
