#pragma once

#include <QString>
#include <QStringList>

class IniFile;

// Path and history rules of the folder and file pickers. On Linux "/" separates folders; a
// backslash is an ordinary file name character and is left alone. Paths compare with letter case,
// as the file system does, so "/data/A" and "/data/a" are two entries.
namespace PickerPaths {

constexpr Qt::CaseSensitivity kCase = Qt::CaseSensitive;
constexpr int kHistorySize = 10;

// A folder text as the folder picker shows it: empty stays empty; otherwise it ends in exactly one
// "/" and holds no "//". With showFullPath off, a folder inside exeDir (which ends in "/") shows as
// "./" followed by its path relative to exeDir.
QString fpath(const QString& text, bool showFullPath, const QString& exeDir);

// The absolute folder a shown folder text stands for: "./" is relative to exeDir.
QString resolveFolder(const QString& text, const QString& exeDir);
bool folderExists(const QString& text, const QString& exeDir);

// Counts as existing when it holds no "*" and no "?" and names an existing file.
bool fileNameExists(const QString& name);

// The folder part of a path, up to and including its last "/" (empty when it has none).
QString folderPart(const QString& path);

// A filter in the form "description|pattern|description|pattern...".
QString firstFilterPattern(const QString& filter);
// The same filter for a Qt file dialog ("description (patterns);;..."). Upper-case patterns also
// match their lower-case names, since Linux file names are case-sensitive.
QString dialogNameFilter(const QString& filter);

// Moves `entry` to the top of the history: equal entries go, at most kHistorySize stay.
QStringList chooseEntry(QStringList history, const QString& entry);

// The kHistorySize entries stored under "fcb_" + name + i (empty ones included).
QStringList readHistory(const IniFile& ini, const QString& section, const QString& name);
// Writes all kHistorySize keys; the ones past the end of `history` become empty.
void writeHistory(IniFile& ini, const QString& section, const QString& name, const QStringList& history);

} // namespace PickerPaths
