// libFuzzer target: arbitrary bytes through the reply road (replacement of characters above 127,
// flattening, formatjson, TSF), with two cross-checks:
//   - the UTF-8 replacement gives what decoding with Qt and replacing gives;
//   - a text and the same text stripped of its white space flatten alike.

#include "JsonDocument.h"
#include "LogTable.h"
#include "ReplyTable.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    QByteArray replaced = bytes;
    ReplaceNonAsciiUtf8(replaced);
    Check(replaced == ReplaceNonAscii(QString::fromUtf8(bytes)).toLatin1(), "ReplaceNonAsciiUtf8 agrees with Qt");

    // The raw bytes (maybe invalid UTF-8, maybe with NUL bytes) and the replaced text.
    for (const QByteArray& text : {bytes, replaced}) {
        FlatJsonList sl;
        QString error;
        JsonToStringlistUtf8(text, sl, &error);
        Check(sl.isEmpty() != error.isEmpty(), "an empty list comes with a reason");
        const QStringList lines = sl.toStringList();

        ColumnList slHdr;
        LogTable table;
        formatjson(sl, slHdr, table);
        Check(sl.isEmpty(), "formatjson consumes the list");
        Check(table.RowCount() >= 1 && table.ColCount() >= 1, "the table keeps a header");
        const QByteArray tsf = table.GetTSFUtf8();
        Check(tsf.endsWith("\r\n"), "TSF ends with CR LF");

        // Stripping white space first changes nothing.
        const QString asText = QString::fromUtf8(text);
        if (asText.toUtf8() == text) {
            FlatJsonList stripped;
            JsonToStringlist(TJSONDocument::StripNonJson(asText), stripped);
            Check(stripped.toStringList() == lines, "stripped text flattens alike");
        }
    }
    return 0;
}
