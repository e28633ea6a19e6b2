#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The records of a reply as the exports read them: straight from the reply's JSON, with types. Each
// element of "Logs" is one record; its fields are named as the table names them ("Gps.Fix",
// "Tags[0]", names trimmed, names equal but for letter case one column), without the count columns
// the flattening adds, and every value keeps its type and its decoded text. The device fields
// ("_DevEUI" or "DevSN", "DevName", "DevDesc", "DevOwnerName"), wherever they stand in the reply, are
// repeated in every record, as the table does.

enum class ExportKind : std::uint8_t { None, Null, Bool, Number, String };

// A value of a record: its kind and its text (UTF-8; decoded for a string, the number's own text,
// "true"/"false"). Valid only while the record is handed over.
struct ExportValue {
    ExportKind kind = ExportKind::None;
    std::string_view text;

    bool present() const { return kind != ExportKind::None && kind != ExportKind::Null; }
};

// What the first pass learns of a column: its name (the first spelling) and the kinds of its values.
struct ExportColumn {
    QString name;
    std::string utf8;
    bool hasString = false;
    bool hasNumber = false;
    bool hasBool = false;
    bool allIntegers = true; // every number an integer of 32 bits

    // The one kind of the column's values; String when they are mixed, None when all are null.
    ExportKind kind() const;
};

// The columns of a reply, the device fields and a little more, from a first pass over it.
struct ExportLayout {
    std::vector<ExportColumn> columns; // in the order met
    std::vector<int> order;            // the columns in the Table page's default order
    int lat = -1, lon = -1, time = -1, rssi = -1, msgId = -1, devEui = -1, devName = -1;
    std::vector<std::pair<int, std::string>> deviceFields; // column and UTF-8 text, strings only typed below
    std::vector<ExportKind> deviceKinds;
    long long records = 0;
    QString firstTime, lastTime; // the earliest and latest readable "StationDT"

    int indexOf(const QString& name) const;
};

// One record: the value of every column (kind None where the record has none).
using ExportRecord = std::vector<ExportValue>;

// Told how far the reading is (0 to 1000, both passes); answers false to stop it.
using ExportProgress = std::function<bool(int permille)>;

// Thrown when the progress function stopped an export.
class ExportCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "export cancelled"; }
};

// A reply read for export: the text is kept as it was given (shared, not copied) and each pass reads
// a copy of it in place.
class ExportReader {
public:
    // Throws Exception when the text is not one JSON value. A leading byte-order mark is dropped.
    explicit ExportReader(QByteArray reply, ExportProgress progress = {});
    ~ExportReader();

    const ExportLayout& layout() const { return layout_; }
    // The second pass: every record in order, with the device fields filled in.
    void readRecords(const std::function<void(const ExportRecord&)>& take);

private:
    void prepare();

    QByteArray text_;
    qsizetype skip_ = 0; // a byte-order mark
    QByteArray work_;    // the text of the pass running
    std::size_t size_ = 0;
    bool checked_ = false;
    bool stripped_ = false;
    ExportLayout layout_;
    ExportProgress progress_;
};

// A coordinate or other number with fixed decimals: at most nine places, trailing zeros and a
// trailing point dropped, never an exponent ("-0.00005", "52.123456", "5").
std::string fixedDecimal(double value);
// Whether a text reads as a number (JSON's form, "," allowed as the decimal point).
bool isNumberText(std::string_view text);
