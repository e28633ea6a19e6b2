#pragma once

#include <QString>
#include <functional>
#include <mutex>

class IniFile;

// The writes of one run to its settings file. The first write that fails (a read-only or unreadable
// file, a full disk) stops every later one for the rest of the run, so the file keeps the content it
// has and the user hears of it once: the failure goes to the reporter when one is set, otherwise it
// waits for takeUnreported. Reads are left to the file itself. Safe to use from several threads.
class SettingsSaver {
public:
    using Reporter = std::function<void(const QString& message)>;

    explicit SettingsSaver(IniFile& ini) : ini_(ini) {}
    SettingsSaver(const SettingsSaver&) = delete;
    SettingsSaver& operator=(const SettingsSaver&) = delete;

    IniFile& ini() const { return ini_; }

    // Runs write on the file unless writing has stopped. Returns true when it ran without an
    // EIniFileError; such an error stops writing and is reported. Other errors reach the caller.
    bool save(const std::function<void(IniFile&)>& write);
    // Stops writing after a failure met elsewhere; alreadyShown: the user has seen its message.
    void stop(const QString& failure, bool alreadyShown);
    bool stopped() const;
    // The failure that stopped writing (it names the file and the reason); empty while writing goes on.
    QString failure() const;

    // The message of the failure that stopped writing, if it has not been reported yet (it then counts
    // as reported); empty otherwise.
    QString takeUnreported();
    // Where a later first failure goes; it is called on the thread of the failing write, without any
    // lock held. An empty function keeps it for takeUnreported.
    void setReporter(Reporter report);

    // What the user is told: the failure (which names the file and the reason) and what follows.
    static QString notSavedText(const QString& failure);

private:
    IniFile& ini_;
    mutable std::mutex mutex_;
    bool stopped_ = false;
    bool reported_ = false;
    QString failure_;
    Reporter report_;
};
