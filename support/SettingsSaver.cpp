#include "SettingsSaver.h"

#include "Exceptions.h"

bool SettingsSaver::save(const std::function<void(IniFile&)>& write) {
    if (stopped())
        return false;
    // The lock is not held while writing: the file serialises its own writes, and a slow write on one
    // thread must not hold up a look at the state on another.
    try {
        write(ini_);
        return true;
    } catch (const EIniFileError& e) {
        stop(e.message(), false);
        return false;
    }
}

void SettingsSaver::stop(const QString& failure, bool alreadyShown) {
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
        report(notSavedText(failure));
}

bool SettingsSaver::stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

QString SettingsSaver::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

QString SettingsSaver::takeUnreported() {
    std::lock_guard lock(mutex_);
    if (!stopped_ || reported_)
        return QString();
    reported_ = true;
    return notSavedText(failure_);
}

void SettingsSaver::setReporter(Reporter report) {
    std::lock_guard lock(mutex_);
    report_ = std::move(report);
}

QString SettingsSaver::notSavedText(const QString& failure) {
    return failure + QStringLiteral("\r\nNothing more is saved to it in this run; it keeps its content.");
}
