/*
 * Text rules for the folder and file pickers. They turn a folder into its shown form and back,
 * check whether files and folders exist, convert "description|pattern" filters for Qt dialogs, and
 * keep the most-recent history in numbered INI keys.
 */
#include "PickerPaths.h"

#include "IniFile.h"

#include <QFileInfo>
#include <utility>
#include <vector>

namespace PickerPaths {

QString fpath(const QString& text, bool showFullPath, const QString& exeDir) {
    if (text.isEmpty())
        return QString();
    // Adding a "/" and then collapsing doubles gives exactly one trailing slash: "/data//x"
    // becomes "/data/x/", and "/data/" becomes "/data/".
    QString path = text + QLatin1Char('/');
    while (path.contains(QLatin1String("//")))
        path.replace(QLatin1String("//"), QLatin1String("/"));
    // With exeDir "/opt/app/", "/opt/app/logs" shows as "./logs/".
    if (!showFullPath && !exeDir.isEmpty() && path.startsWith(exeDir, kCase))
        path = QStringLiteral("./") + path.mid(exeDir.size());
    return path;
}

QString resolveFolder(const QString& text, const QString& exeDir) {
    // This reverses fpath's "./" form, so "./logs/" resolves to exeDir followed by "logs/".
    if (text.startsWith(QLatin1String("./")))
        return exeDir + text.mid(2);
    if (text == QLatin1String("."))
        return exeDir;
    return text;
}

bool folderExists(const QString& text, const QString& exeDir) {
    const QString folder = resolveFolder(text, exeDir);
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

bool fileNameExists(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?')))
        return false;
    // A relative name is resolved against the current working folder.
    const QFileInfo info(QFileInfo(name).absoluteFilePath());
    return info.exists() && !info.isDir();
}

QString folderPart(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

QString firstFilterPattern(const QString& filter) {
    return filter.section(QLatin1Char('|'), 1, 1);
}

QString dialogNameFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Parts go in description and pattern pairs, so a trailing description without patterns is
    // dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString pattern = p.trimmed();
            patterns << pattern;
            // "Logs|*.LOG;*.TXT" becomes "Logs (*.LOG *.log *.TXT *.txt)".
            if (pattern.toLower() != pattern)
                patterns << pattern.toLower();
        }
        filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

QStringList chooseEntry(QStringList history, const QString& entry) {
    // Removing every copy first keeps the history free of duplicates.
    history.removeIf([&](const QString& e) { return e.compare(entry, kCase) == 0; });
    history.prepend(entry);
    while (history.size() > kHistorySize)
        history.removeLast();
    return history;
}

QStringList readHistory(const IniFile& ini, const QString& section, const QString& name) {
    QStringList entries;
    for (int i = 0; i < kHistorySize; ++i)
        entries << ini.readString(section, QStringLiteral("fcb_") + name + QString::number(i), QString());
    return entries;
}

void writeHistory(IniFile& ini, const QString& section, const QString& name, const QStringList& history) {
    std::vector<std::pair<QString, QString>> entries;
    entries.reserve(kHistorySize);
    // Writing every key clears old entries that a shorter history no longer fills.
    for (int i = 0; i < kHistorySize; ++i)
        entries.emplace_back(QStringLiteral("fcb_") + name + QString::number(i),
                             i < history.size() ? history[i] : QString());
    ini.writeStrings(section, entries);
}

} // namespace PickerPaths
