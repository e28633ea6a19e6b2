#pragma once

#include <QString>

// The text a log line shows for s: every character below 32 (tab, line feed, carriage return and
// the other control characters) replaced by "|", one for one, so a text of several lines becomes
// one line.
QString filterControlChars(const QString& s);

// The same line for a terminal: DEL and the C1 controls (127 to 159) become "|" as well, since a
// terminal may act on them as it does on ESC. Text from outside (a status line, an error reply)
// can then neither move the cursor, retitle the window nor clear the screen.
QString terminalText(const QString& s);
