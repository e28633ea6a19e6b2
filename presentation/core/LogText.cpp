/*
 * Both functions edit a copy of s one character at a time, so the result always has the same
 * length as s.
 */
#include "LogText.h"

QString filterControlChars(const QString& s) {
    QString result = s;
    for (QChar& ch : result) {
        if (ch.unicode() < 32)
            ch = QLatin1Char('|');
    }
    return result;
}

QString terminalText(const QString& s) {
    QString result = filterControlChars(s);
    for (QChar& ch : result) {
        if (ch.unicode() >= 127 && ch.unicode() <= 159)
            ch = QLatin1Char('|');
    }
    return result;
}
