/*
 * Chooses the settings folder, the program's own folder or one under the user's config folder.
 */
#include "SettingsFolder.h"

#include <QDir>
#include <QFile>
#include <unistd.h>

QString SettingsFolderFor(const QString& programFolder) {
    // The trailing "/" makes the prefix tests match whole folders only: "/usr" becomes "/usr/" and
    // matches, while "/usrlocal/" does not.
    QString folder = QDir::cleanPath(QDir(programFolder).absolutePath()) + QLatin1Char('/');
    const bool system = folder.startsWith(QLatin1String("/usr/")) || folder.startsWith(QLatin1String("/bin/")) ||
                        folder.startsWith(QLatin1String("/sbin/"));
    if (!system && ::access(QFile::encodeName(folder).constData(), W_OK) == 0)
        return folder;
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative $XDG_CONFIG_HOME is ignored, like an unset one, and ~/.config is used instead.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(config) + QStringLiteral("/brimfold/");
}
