#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// Temporary files of our own writes: listed while they exist so that SIGTERM and SIGINT remove them
// before the signal ends the program, and removed at a later start when a killed run left them.

// Holds SIGTERM and SIGINT back on this thread while it lives, so that a temporary file can be
// created and listed before a signal may look for it.
class HeldTermSignals {
public:
    HeldTermSignals();
    ~HeldTermSignals();
    HeldTermSignals(const HeldTermSignals&) = delete;
    HeldTermSignals& operator=(const HeldTermSignals&) = delete;

private:
    alignas(unsigned long) unsigned char saved_[128]; // a sigset_t, kept out of this header
};

// Lists the name of a temporary file for the signal handler of removeTempFilesOnSignals while it
// lives. More files at once than the handler's table holds only go unlisted.
class SignalListedFile {
public:
    SignalListedFile() = default;
    explicit SignalListedFile(const QByteArray& name) { list(name); }
    ~SignalListedFile() { unlist(); }
    SignalListedFile(const SignalListedFile&) = delete;
    SignalListedFile& operator=(const SignalListedFile&) = delete;

    void list(const QByteArray& name);
    void unlist();

private:
    void* slot_ = nullptr;
};

// Makes SIGTERM and SIGINT remove the listed temporary files before the signal ends the program (a
// handler installed before is called instead of ending it). For programs that have no handler of
// their own for these signals, such as the command line.
void removeTempFilesOnSignals();

// Whether a folder entry's name is prefix followed by six letters or digits, as mkostemp names them.
bool isTempFileName(const char* entry, const QByteArray& prefix);

// Removes the entries of folder that ours() names and that are regular files of this user, unchanged
// for minAgeSeconds (no write can still be busy with them). Returns how many were removed.
int removeStaleFiles(const QString& folder, const std::function<bool(const char*)>& ours, int minAgeSeconds);
