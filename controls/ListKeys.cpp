/*
 * Pure text rules behind the column list box's INI values. fnencode turns field values into keys.
 * ValueFilter parses and builds the "|-KEY|+KEY|" filter texts. The width and check helpers write
 * and read comma lists, and parsing a list always falls back to defaults.
 */
#include "ListKeys.h"

namespace {
bool needsEncoding(char16_t c) {
    // Control characters and the Latin-1 upper half are encoded, so every code point below 256
    // fits in two hex digits.
    if (c < 32 || (c >= 128 && c <= 255))
        return true;
    switch (c) {
    case u'"':
    case u'%':
    case u'*':
    case u',':
    case u'.':
    case u'/':
    case u':':
    case u';':
    case u'=':
    case u'[':
    case u'\\':
    case u']':
    case u'|':
        return true;
    default:
        return false;
    }
}

const char kHex[] = "0123456789ABCDEF";
} // namespace

QString fnencode(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (QChar qc : s) {
        const char16_t c = qc.unicode();
        if (needsEncoding(c)) {
            out += QLatin1Char('%');
            // For example "," (44) becomes "%2C", and "a.b" becomes "a%2Eb".
            out += QLatin1Char(kHex[(c >> 4) & 0xF]);
            out += QLatin1Char(kHex[c & 0xF]);
        } else {
            out += qc;
        }
    }
    return out;
}

QString MakeUpperLabel(const QString& s) {
    const QString upper = s.toUpper();
    QString out;
    out.reserve(upper.size());
    for (QChar c : upper) {
        const char16_t u = c.unicode();
        // Any character that toUpper leaves outside A-Z, such as an accented letter, is dropped.
        if ((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || u == u'_')
            out += c;
    }
    return out;
}

QString filterValueKey(const QString& fieldText) {
    // The upper-casing comes after encoding, so the hex digits the encoding adds stay as they are.
    return TrimBlanks(fnencode(fieldText).toUpper());
}

ValueFilter::ValueFilter(const QString& text) : active_(IsActive(text)) {
    if (!active_)
        return;
    // An entry is the text between two consecutive bars; keys never hold a bar (fnencode).
    qsizetype open = text.indexOf(QLatin1Char('|'));
    while (open >= 0) {
        const qsizetype close = text.indexOf(QLatin1Char('|'), open + 1);
        if (close < 0)
            break;
        const QStringView entry = QStringView(text).mid(open + 1, close - open - 1);
        // An entry that starts with neither "-" nor "+" is skipped.
        if (entry.startsWith(QLatin1Char('-')))
            hidden_.insert(entry.mid(1).toString());
        else if (entry.startsWith(QLatin1Char('+')))
            shownAlways_.insert(entry.mid(1).toString());
        // The closing bar becomes the next opening bar.
        open = close;
    }
}

QString ValueFilter::build(const std::vector<std::pair<QString, FilterMark>>& keyMarks) {
    // A Shown key writes no entry, so {A Hidden, B Shown, C ShownAlways} builds "|-A|+C|". With
    // only Shown keys the text is "|", shorter than 2, which reads back as inactive.
    QString text = QStringLiteral("|");
    for (const auto& [key, mark] : keyMarks) {
        if (mark == FilterMark::Hidden)
            text += QLatin1Char('-') + key + QLatin1Char('|');
        else if (mark == FilterMark::ShownAlways)
            text += QLatin1Char('+') + key + QLatin1Char('|');
    }
    return text;
}

FilterMark ValueFilter::markOf(const QString& key) const {
    // A key in both sets counts as Hidden.
    if (hidden_.contains(key))
        return FilterMark::Hidden;
    if (shownAlways_.contains(key))
        return FilterMark::ShownAlways;
    return FilterMark::Shown;
}

QString formatColumnWidths(const std::vector<int>& widths) {
    QString text;
    // The loop stops one short, so the last column's width is never written and one width gives an
    // empty text.
    for (std::size_t i = 0; i + 1 < widths.size(); ++i)
        text += QString::number(widths[i]) + QLatin1Char(',');
    return text;
}

std::vector<int> parseColumnWidths(const QString& text, std::vector<int> widths) {
    QStringList items = text.split(QLatin1Char(','));
    // An empty text splits into one empty item, so it too ends up with no items.
    if (items.last().trimmed().isEmpty())
        items.removeLast(); // after the closing ","
    for (int i = 0; i < int(widths.size()) && i < items.size(); ++i) {
        bool ok = false;
        const int w = items[i].trimmed().toInt(&ok);
        // With four widths, "120,5,abc," gives 120, 8, 100 and keeps the fourth.
        widths[i] = ok ? std::max(w, 8) : 100;
    }
    return widths;
}

QString formatColumnChecks(const std::vector<bool>& checks) {
    QString text;
    for (bool c : checks)
        text += c ? QStringLiteral("1,") : QStringLiteral("0,");
    return text;
}

std::vector<bool> parseColumnChecks(const QString& text, int count) {
    const QStringList items = text.split(QLatin1Char(','));
    // Items missing from the text stay checked, and a negative count gives an empty vector.
    std::vector<bool> checks(std::max(count, 0), true);
    for (int i = 0; i < count && i < items.size(); ++i)
        checks[i] = items[i].trimmed() != QLatin1String("0");
    return checks;
}
