#pragma once

#include <QByteArray>
#include <QString>

// The "ANSI code page" of the program is Windows-1252 wherever bytes are signed or stored, so tokens
// and stored passwords stay compatible with the service and with settings written on Windows.
// A character that Windows-1252 cannot hold becomes "?" (its replacement character).
QByteArray toAnsi(const QString& text);
// Every byte maps to one character (the five undefined bytes map to the C1 control of the same code).
QString fromAnsi(const QByteArray& bytes);
