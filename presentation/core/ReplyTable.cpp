#include "ReplyTable.h"

#include "TableReader.h"
#include "TextScan.h"

#include <cstdint>
#include <cstring>

QString replaceNonAscii(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (c.unicode() > 127)
            c = QLatin1Char('_');
    return out;
}

void replaceNonAsciiUtf8(QByteArray& bytes) {
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    qsizetype out = 0;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        i = 3; // a leading byte-order mark gives no character, as QString::fromUtf8 drops it
    } else {
        i = qsizetype(firstHighByte(bytes.constData(), std::size_t(size)));
        if (i == size)
            return; // ASCII already: no copy
        out = i;
    }
    char* const s = bytes.data();
    const auto* const u = reinterpret_cast<const unsigned char*>(s);
    while (i < size) {
        // Runs of ASCII move eight bytes at a time.
        while (size - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, u + i, 8);
            if (word & 0x8080808080808080ULL)
                break;
            std::memcpy(s + out, &word, 8);
            out += 8;
            i += 8;
        }
        if (i >= size)
            break;
        const unsigned c = u[i];
        if (c < 0x80) {
            s[out++] = char(c);
            ++i;
            continue;
        }
        // A valid sequence is one character ("__" beyond the BMP, two UTF-16 code units); each byte
        // of an invalid one is a replacement character of its own, as QString::fromUtf8 decodes it.
        char32_t cp = 0;
        const int len = utf8SequenceLength(u + i, u + size, cp);
        if (len == 0) {
            s[out++] = '_';
            ++i;
            continue;
        }
        s[out++] = '_';
        if (cp >= 0x10000)
            s[out++] = '_';
        i += len;
    }
    bytes.truncate(out);
}

bool buildLogTable(const QString& replyWithHighCharsReplaced, ColumnList& slHdr, LogTable& table, QString* error,
                   bool* hasLogs) {
    return buildLogTableUtf8(replyWithHighCharsReplaced.toUtf8(), slHdr, table, error, hasLogs);
}

bool buildLogTableUtf8(QByteArray reply, ColumnList& slHdr, LogTable& table, QString* error, bool* hasLogs) {
    return readLogTable(std::move(reply), slHdr, table, error, hasLogs);
}
