#include "LogText.h"

QString FilterControlChars(const QString& s) {
    QString result = s;
    for (QChar& ch : result) {
        if (ch.unicode() < 32)
            ch = QLatin1Char('|');
    }
    return result;
}

QString TerminalText(const QString& s) {
    QString result = FilterControlChars(s);
    for (QChar& ch : result) {
        if (ch.unicode() >= 127 && ch.unicode() <= 159)
            ch = QLatin1Char('|');
    }
    return result;
}
