#pragma once

#include "Clock.h"
#include "Environment.h"
#include "IniFile.h"
#include "MessageBoxes.h"

#include <QEventLoop>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdint>
#include <gtest/gtest.h>

// A settings file of its own in a temporary folder, and the message boxes recorded instead of shown.
class SettingsSandbox {
public:
    SettingsSandbox()
        : boxes_([this](const QString& caption, const QString& text) {
              boxes.push_back({caption, text});
          }) {
        releaseAppIni();
        setIniPath(path());
    }
    ~SettingsSandbox() {
        releaseAppIni();
        setIniPath(QString());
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

// A machine serial that is neither of the two staff serials.
inline std::int32_t NonStaffSerial() {
    return developerSerial() + 1 == developerSerial2() ? developerSerial() + 2 : developerSerial() + 1;
}

// Runs the event loop for ms milliseconds.
inline void runEventLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Whether all four export and clipboard buttons of the main window are enabled, or all disabled; a
// mixed state is neither. (A template, so that this header needs no window.)
template <typename Window> bool exportEnabled(const Window& w) {
    return w.btnExportJson->isEnabled() && w.btnExportTSF->isEnabled() && w.btnClpBrdJSON->isEnabled() &&
           w.btnClpBrdTSF->isEnabled();
}
template <typename Window> bool exportDisabled(const Window& w) {
    return !w.btnExportJson->isEnabled() && !w.btnExportTSF->isEnabled() && !w.btnClpBrdJSON->isEnabled() &&
           !w.btnClpBrdTSF->isEnabled();
}

// A clock that stands still.
class FixedClock : public Clock {
public:
    explicit FixedClock(DateTime now) : now_(now) {}
    DateTime localNow() const override { return now_; }

private:
    DateTime now_;
};
