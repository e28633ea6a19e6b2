#include "SettingsSaver.h"

#include "Exceptions.h"

bool SettingsSaver::Save(const std::function<void(IniFile&)>& write) {
    if (Stopped())
        return false;
    // The lock is not held while writing: the file serialises its own writes, and a slow write on one
    // thread must not hold up a look at the state on another.
    try {
        write(ini_);
        return true;
    } catch (const EIniFileError& e) {
        Stop(e.message(), false);
        return false;
    }
}

void SettingsSaver::Stop(const QString& failure, bool alreadyShown) {
    Reporter report;
    {
        std::lock_guard lock(mutex_);
        if (stopped_)
            return;
        stopped_ = true;
        failure_ = failure;
        reported_ = alreadyShown || bool(report_);
        if (!alreadyShown)
            report = report_;
    }
    if (report)
        report(NotSavedText(failure));
}

bool SettingsSaver::Stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

QString SettingsSaver::Failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

QString SettingsSaver::TakeUnreported() {
    std::lock_guard lock(mutex_);
    if (!stopped_ || reported_)
        return QString();
    reported_ = true;
    return NotSavedText(failure_);
}

void SettingsSaver::SetReporter(Reporter report) {
    std::lock_guard lock(mutex_);
    report_ = std::move(report);
}

QString SettingsSaver::NotSavedText(const QString& failure) {
    return failure + QStringLiteral("\r\nNothing more is saved to it in this run; it keeps its content.");
}
