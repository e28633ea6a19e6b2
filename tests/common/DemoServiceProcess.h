#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The local demo service on a free port, with its certificate in a folder of its own, trusted through
// $BRIMFOLD_CA_FILE while the object lives. Requests to it bypass any proxy.
class DemoServiceProcess {
public:
    // accounts: "Company:password" each; extraArgs go to the service as they are.
    explicit DemoServiceProcess(const QStringList& accounts, const QStringList& extraArgs = {}) {
        process_.setProgram(QStringLiteral(BRIMFOLD_DEMO_SERVICE));
        QStringList args{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--dir"),
                         dir_.filePath("state")};
        for (const QString& account : accounts)
            args << QStringLiteral("--account") << account;
        process_.setArguments(args + extraArgs);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start();
        if (!process_.waitForStarted(10000))
            return;
        while (!process_.canReadLine() && process_.waitForReadyRead(20000)) {
        }
        base_ = QString::fromUtf8(process_.readLine()).trimmed();
        savedCaFile_ = qgetenv("BRIMFOLD_CA_FILE");
        qputenv("BRIMFOLD_CA_FILE", certificate().toLocal8Bit());
        qputenv("NO_PROXY", "127.0.0.1,localhost");
        qputenv("no_proxy", "127.0.0.1,localhost");
    }
    ~DemoServiceProcess() {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        if (savedCaFile_.isEmpty())
            qunsetenv("BRIMFOLD_CA_FILE");
        else
            qputenv("BRIMFOLD_CA_FILE", savedCaFile_);
    }

    bool running() const { return base_.startsWith(QLatin1String("https://127.0.0.1:")); }
    // "https://127.0.0.1:PORT/services/"
    const QString& base() const { return base_; }
    // The service's self-signed certificate (PEM).
    QString certificate() const { return dir_.filePath("state/cert.pem"); }

private:
    QTemporaryDir dir_;
    QProcess process_;
    QString base_;
    QByteArray savedCaFile_;
};
