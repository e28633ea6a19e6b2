#pragma once

#include <QString>
#include <QStringView>
#include <string_view>

// What a table cell means, beside the text the table shows. The table keeps the flattened list's
// text: a JSON null reads "null", a quote inside a string stays escaped as \" (every other escape is
// decoded), and the flattening adds count columns of its own. Every feature that reads values (the
// chart, Colour by, the summary, the exports) goes through these.

// A column the flattening adds, not a field of the record: a record's own member count "Cnt", and
// the member count of each object or array inside it ("Gps{}.Cnt", "Tags[].Cnt").
inline bool isCountColumn(QStringView name) {
    return name.compare(u"Cnt", Qt::CaseInsensitive) == 0 || name.endsWith(u"{}.Cnt", Qt::CaseInsensitive) ||
           name.endsWith(u"[].Cnt", Qt::CaseInsensitive);
}

// A cell that holds JSON's null: no value.
inline bool isNullCell(std::string_view cell) {
    return cell == "null";
}
inline bool isNullCell(QStringView cell) {
    return cell == u"null";
}

// The value a JSON reader gives for a cell's text: every "\"" of the flattened list back to a plain
// quote (the flattening puts a backslash before each quote and nowhere else).
inline QString decodedCell(const QString& cell) {
    if (!cell.contains(u'"'))
        return cell;
    QString out;
    out.reserve(cell.size());
    for (qsizetype i = 0; i < cell.size(); ++i) {
        if (cell[i] == u'\\' && i + 1 < cell.size() && cell[i + 1] == u'"')
            continue;
        out += cell[i];
    }
    return out;
}

// The same on a cell's UTF-8 bytes, appended to out.
inline void appendDecodedCell(std::string_view cell, QByteArray& out) {
    std::size_t from = 0;
    for (std::size_t i = cell.find("\\\""); i != std::string_view::npos; i = cell.find("\\\"", i + 2)) {
        out.append(cell.data() + from, qsizetype(i - from));
        from = i + 1; // the quote itself stays
    }
    out.append(cell.data() + from, qsizetype(cell.size() - from));
}
