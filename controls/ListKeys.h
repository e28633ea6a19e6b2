#pragma once

#include "Conversions.h" // TrimBlanks

#include <QSet>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

// Texts and keys of the column list box that live in the INI file: field value keys, value filter
// texts, column widths and the column selector's checks. GUI-free so they can be tested alone.

// Replaces every character below 32, from 128 to 255, and each of " % * , . / : ; = [ \ ] | by "%"
// and its code as two upper-case hex digits. Characters above 255 stay as they are.
QString fnencode(const QString& s);

// Upper case, with everything outside 0-9, A-Z and "_" removed (used to build INI key names).
QString MakeUpperLabel(const QString& s);

// The key under which a field value is marked in a column's value filter: fnencode, upper case, trimmed.
QString filterValueKey(const QString& fieldText);

// How a value is marked in a column's value filter pop-up.
enum class FilterMark {
    Shown,      // checked: rows with this value follow the other filters
    Hidden,     // unchecked: "-" entry, rows with this value are hidden
    ShownAlways // grayed: "+" entry, rows with this value show whatever the other columns say
};

// A column's value filter text: empty, or "|" followed by "-KEY|" and "+KEY|" entries.
// A text shorter than 2 characters means the column has no filter.
class ValueFilter {
public:
    ValueFilter() = default;
    explicit ValueFilter(const QString& text);

    static bool IsActive(const QString& text) { return text.size() >= 2; }
    static QString build(const std::vector<std::pair<QString, FilterMark>>& keyMarks);

    bool active() const { return active_; }
    // key is a filterValueKey
    FilterMark markOf(const QString& key) const;
    bool hides(const QString& key) const { return hidden_.contains(key); }
    bool showsAlways(const QString& key) const { return shownAlways_.contains(key); }

private:
    bool active_ = false;
    QSet<QString> hidden_;
    QSet<QString> shownAlways_;
};

// "LBx_" value: the widths of all columns but the last, each followed by ",".
QString formatColumnWidths(const std::vector<int>& widths);
// Applies the stored widths to `widths`: an unreadable item becomes 100, anything below 8 becomes 8,
// and a width the text holds no item for keeps its value.
std::vector<int> parseColumnWidths(const QString& text, std::vector<int> widths);

// "LBxCh_" value: "1," or "0," per column selector item.
QString formatColumnChecks(const std::vector<bool>& checks);
// An item is checked unless its entry is "0".
std::vector<bool> parseColumnChecks(const QString& text, int count);
