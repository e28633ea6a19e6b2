#pragma once

#include "Clock.h"
#include "IniFile.h"
#include "MessageBoxes.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A settings file of its own in a temporary folder, and the message boxes recorded instead of shown.
class SettingsSandbox {
public:
    SettingsSandbox()
        : boxes_([this](const QString& caption, const QString& text) { boxes.push_back({caption, text}); }) {
        ReleaseAppIni();
        SetIniPath(path());
    }
    ~SettingsSandbox() {
        ReleaseAppIni();
        SetIniPath(QString());
    }

    QString path() const { return dir_.filePath(QStringLiteral("brimfold.ini")); }
    IniFile& ini() { return AppIni(); }
    // Writes the file as given (CR LF line ends are the caller's).
    void write(const QByteArray& content) {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    struct Box {
        QString caption;
        QString text;
    };
    std::vector<Box> boxes;

private:
    QTemporaryDir dir_;
    ScopedMessageBoxSink boxes_;
};

// A clock that stands still.
class FixedClock : public Clock {
public:
    explicit FixedClock(TDateTime now) : now_(now) {}
    TDateTime localNow() const override { return now_; }

private:
    TDateTime now_;
};
