#pragma once

#include <QString>

// The folder that holds the settings of a program in programFolder, with a trailing "/": that folder
// itself, unless it cannot be written or is a system folder (under /usr/, /bin/ or /sbin/, where the
// package manager installs programs, even for root); then $XDG_CONFIG_HOME/brimfold/ (by default
// ~/.config/brimfold/). The folder is not created. iniPath() and DataPath() lie in it.
QString SettingsFolderFor(const QString& programFolder);
