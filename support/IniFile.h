#pragma once

#include "Exceptions.h"
#include "TempFiles.h" // removeTempFilesOnSignals, for the programs that include this

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// An INI file worked on directly, like the Windows profile functions: every read comes from the
// file as it is now, every write replaces the file atomically at once. Section and key names match
// without regard to case. Lines that cannot be parsed are kept as they are.
// The file is stored in Windows-1252, so settings written on Windows read back the same (a file that
// begins with a UTF-8 byte order mark is read and written as UTF-8). Values are trimmed on read and a
// pair of quotes around them is removed; a written value that would change that way is quoted, and
// line breaks in it are written as blanks. A new file is readable by its owner only; a replaced file
// keeps its permissions, and a symbolic link is followed to its target.
// Every change reads the file and writes it back under an advisory lock (flock) on the lock file
// iniLockPath() beside it, so that programs changing the same file at once never lose each other's
// changes; plain reads need no lock, as the file is only ever replaced whole.
class IniFile {
public:
    explicit IniFile(QString fileName);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    const QString& fileName() const { return fileName_; }

    // Strings of any length; a missing key yields the default.
    QString readString(const QString& section, const QString& key, const QString& def) const;
    // Decimal, or hexadecimal after "0x"; anything else yields the default.
    int readInteger(const QString& section, const QString& key, int def) const;
    // Read as an integer: non-zero is true.
    bool readBool(const QString& section, const QString& key, bool def) const;
    // "." decimal separator; unparsable text yields the default.
    double readFloat(const QString& section, const QString& key, double def) const;

    // Each write throws EIniFileError naming the file when it cannot be done; the old file then stays.
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);
    // Shortest general form with up to 15 significant digits, e.g. 42685.4036214815.
    void writeFloat(const QString& section, const QString& key, double value);
    // Writes several keys of one section, each as writeString would, with one replacement of the
    // file. All names are checked first: an invalid one throws and nothing is written.
    void writeStrings(const QString& section, const std::vector<std::pair<QString, QString>>& keyValues);

    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    QStringList readSection(const QString& section) const; // the key names
    void deleteKey(const QString& section, const QString& key);
    void eraseSection(const QString& section);
    void updateFile(); // writes are never buffered; kept for callers that flush

private:
    struct Content;
    // The file as last read or written; a read re-parses only when the bytes on disk differ.
    const Content& current() const;
    // Reads the file for a change; throws when an existing file cannot be read.
    Content loadForWrite() const;
    void store(Content& content);
    // One read-change-write under both locks; edit returns true when it changed the content.
    void change(const std::function<bool(Content&)>& edit);

    QString fileName_;
    mutable std::mutex mutex_;
    mutable std::unique_ptr<Content> cache_;
};

// The lock file of a settings file: "." + its name + ".lock" beside it (beside the target of a
// symbolic link). It is created on the first change and stays; it holds nothing.
QString iniLockPath(const QString& fileName);
// Removes the temporary files that writes of this settings file left behind when they were killed
// (".NAME.XXXXXX" beside it, regular files of this user, unchanged for minAgeSeconds). Returns how
// many were removed. Programs call it at start.
int removeStaleTempFiles(const QString& fileName, int minAgeSeconds = 3600);

// Paths of the running program (the executable's name + ".ini" and + "_Data/" beside it; both move
// to $XDG_CONFIG_HOME/brimfold/ when the executable's folder is not writable).
QString iniPath();
// Overrides the INI path (--ini FILE); an empty path returns to the default. It takes effect for the next
// AppIni() that creates the object, so call it before the first one. The data folder goes beside it.
void setIniPath(const QString& path);
// The data folder with a trailing "/", created with any missing parent on every call.
QString DataPath();
// The folder of the running executable, with a trailing "/".
QString exeDir();

// The one process-wide INI object on iniPath(), created on first use under a lock.
IniFile& AppIni();
// Frees the shared object (module stop); the next AppIni() creates it again.
void releaseAppIni();

// Named settings of one window: section = the window's name, or "Global" when AppGlobal is set.
class NamedSettings {
public:
    explicit NamedSettings(QString section, IniFile* ini = nullptr); // nullptr: AppIni()

    QString LoadRegString(const QString& name, const QString& def, bool AppGlobal) const;
    int LoadRegInteger(const QString& name, int def, bool AppGlobal) const;
    double LoadRegDouble(const QString& name, double def, bool AppGlobal) const;
    bool LoadRegBool(const QString& name, bool def, bool AppGlobal) const;
    void SaveRegString(const QString& name, const QString& val, bool AppGlobal);
    void SaveRegInteger(const QString& name, int val, bool AppGlobal);
    void SaveRegDouble(const QString& name, double val, bool AppGlobal);
    void SaveRegBool(const QString& name, bool val, bool AppGlobal);

    const QString& section() const { return section_; }

private:
    IniFile& ini() const;
    QString sectionFor(bool AppGlobal) const;

    QString section_;
    IniFile* ini_;
};
