// libFuzzer target: arbitrary bytes through the steps from reply to table (replacement of characters above 127,
// flattening, formatjson, TSF), with three cross-checks:
//   - the UTF-8 replacement gives what decoding with Qt and replacing gives;
//   - a text and the same text stripped of its white space flatten alike;
//   - the table read straight from the parse is the table of the flattened list.

#include "JsonDocument.h"
#include "LogTable.h"
#include "ReplyTable.h"
#include "TableReader.h"
#include "common/JsonTesting.h"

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
    replaceNonAsciiUtf8(replaced);
    Check(replaced == replaceNonAscii(QString::fromUtf8(bytes)).toLatin1(), "ReplaceNonAsciiUtf8 agrees with Qt");

    // The raw bytes (maybe invalid UTF-8, maybe with NUL bytes) and the replaced text.
    for (const QByteArray& text : {bytes, replaced}) {
        FlatJsonList sl;
        QString error;
        jsonToStringlistUtf8(text, sl, &error);
        Check(sl.isEmpty() != error.isEmpty(), "an empty list comes with a reason");
        const QStringList lines = sl.toStringList();

        ColumnList readHdr;
        LogTable read;
        QString readError;
        bool hasLogs = false;
        const bool readIsJson = readLogTable(text, readHdr, read, &readError, &hasLogs);

        sl.replace("\xEF\xBF\xBD", '_');
        bool listHasLogs = false;
        for (int i = 0; i < sl.count(); ++i)
            listHasLogs = listHasLogs || sl.view(i).substr(0, 6) == "Logs[]";
        ColumnList slHdr;
        LogTable table;
        formatjson(sl, slHdr, table);
        Check(sl.isEmpty(), "formatjson consumes the list");
        Check(table.rowCount() >= 1 && table.colCount() >= 1, "the table keeps a header");
        const QByteArray tsf = table.getTSFUtf8();
        Check(tsf.endsWith("\r\n"), "TSF ends with CR LF");
        Check(readIsJson == !lines.isEmpty() && hasLogs == listHasLogs, "the read table: JSON and Logs alike");
        Check(readIsJson || readError == error, "the read table: the same error");
        Check(read.getTSFUtf8() == tsf && readHdr.toHdrText() == slHdr.toHdrText(), "the read table: the same table");

        // Stripping white space first changes nothing.
        const QString asText = QString::fromUtf8(text);
        if (asText.toUtf8() == text) {
            FlatJsonList stripped;
            JsonToStringlist(TextJsonDocument::StripNonJson(asText), stripped);
            Check(stripped.toStringList() == lines, "stripped text flattens alike");
        }
    }
    return 0;
}
