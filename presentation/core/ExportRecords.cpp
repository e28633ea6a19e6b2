/*
 * Reads a reply's JSON twice with an event handler to turn the elements of its top-level "Logs"
 * array into flat records. The constructor's layout pass finds the columns (dotted paths inside
 * each element, plus the device fields of the top-level object), their kinds, the record count and
 * the first and last time. It then sorts the columns into the table's order and finds the special
 * ones. readRecords runs the records pass over the same layout: each record becomes one value per
 * column and goes to the callback. Each pass parses a fresh, padded copy of the text in place, and
 * readRecords needs the layout the constructor built.
 */
#include "ExportRecords.h"

#include "ColumnLayout.h"
#include "Exceptions.h"
#include "JsonDocument.h"
#include "JsonReading.h"
#include "TextScan.h"

#include <QHash>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unordered_map>

namespace {

// Only ASCII letters are folded; other bytes, UTF-8 included, must match exactly.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
        if (upper(a[i]) != upper(b[i]))
            return false;
    }
    return true;
}

// The device fields the table repeats in every row, as the table names them.
std::string_view deviceFieldName(std::string_view name) {
    // "DEVSN" is matched in any case and stored as "_DevEUI"; the other device names have to match
    // exactly. Any other key gives an empty name, which means it is not a device field.
    if (equalsIgnoringAsciiCase(name, "DEVSN"))
        return "_DevEUI";
    for (std::string_view known : {"_DevEUI", "DevDesc", "DevName", "DevOwnerName"})
        if (name == known)
            return known;
    return {};
}

// "YYYY-MM-DD hh:mm:ss" by its shape (the digits and separators).
bool looksLikeStationTime(std::string_view s) {
    if (s.size() != 19)
        return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        // The character wanted at each position: '-' at 4 and 7, ' ' at 10, ':' at 13 and 16, and
        // a digit ('0' standing for any digit) everywhere else. Only the shape is checked, so
        // "9999-99-99 99:99:99" passes.
        const char want = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
        if (want == '0' ? (c < '0' || c > '9') : c != want)
            return false;
    }
    return true;
}

bool isInt32Text(std::string_view s) {
    // 11 characters is enough for "-2147483648"; a fraction or exponent means the number is not an
    // integer, whatever its value.
    if (s.empty() || s.size() > 11 || s.find_first_of(".eE") != std::string_view::npos)
        return false;
    const long long v = std::strtoll(std::string(s).c_str(), nullptr, 10);
    // An 11-digit text such as "99999999999" parses but is out of range, so it is rejected here.
    return v >= INT32_MIN && v <= INT32_MAX;
}

} // namespace

ExportKind ExportColumn::kind() const {
    // Counts how many kinds the column has held. A column with no value is None; any string, or a
    // mix such as numbers and booleans, makes it String.
    const int kinds = int(hasString) + int(hasNumber) + int(hasBool);
    if (kinds == 0)
        return ExportKind::None;
    if (kinds > 1 || hasString)
        return ExportKind::String;
    return hasNumber ? ExportKind::Number : ExportKind::Bool;
}

int ExportLayout::indexOf(const QString& name) const {
    // The first column whose name matches regardless of case wins; -1 when none does.
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// The reader's events: a path kept like a stack, as the table's reader keeps it; the values inside an
// element of "Logs" become the record's fields.
class ExportHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ExportHandler> {
public:
    enum class Pass { Layout, Records };

    ExportHandler(Pass pass, ExportLayout& layout, const WatchedInsituStream& stream, std::size_t size,
                  const ExportProgress& progress, const std::function<void(const ExportRecord&)>* take)
        : pass_(pass), layout_(layout), stream_(stream), size_(size), progress_(progress), take_(take) {
        // The records pass starts with every column the layout pass found, so the same names map
        // to the same indexes in both passes.
        if (pass_ == Pass::Records)
            for (std::size_t i = 0; i < layout_.columns.size(); ++i) {
                exact_.emplace(layout_.columns[i].utf8, int(i));
                folded_.insert(layout_.columns[i].name.toCaseFolded(), int(i));
            }
        // values_ and spans_ always hold one entry per column; columnOf grows them together with
        // layout_.columns.
        values_.resize(layout_.columns.size());
        spans_.resize(layout_.columns.size());
    }

    bool Null() { return value(ExportKind::Null, "null"); }
    bool Bool(bool v) { return value(ExportKind::Bool, v ? "true" : "false"); }
    bool RawNumber(const char* s, rapidjson::SizeType length, bool) { return value(ExportKind::Number, {s, length}); }
    bool String(const char* s, rapidjson::SizeType length, bool) { return value(ExportKind::String, {s, length}); }
    bool Key(const char* s, rapidjson::SizeType length, bool) {
        key_.assign(s, length);
        return true;
    }
    bool StartObject() { return open(true); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(false); }
    bool EndArray(rapidjson::SizeType) { return close(); }

    const QString& error() const { return error_; }
    bool cancelled() const { return cancelled_; }

private:
    struct Frame {
        // The length of path_ at which the names inside this container begin, and the number of
        // values read in it so far.
        std::uint32_t pathLength;
        std::uint32_t count;
        bool isObject;
    };
    // Stack depth counts the containers open: 1 is the reply's top-level object, 2 is "Logs", and
    // 3 and deeper are inside a record.
    static constexpr std::size_t kLogsLevel = 2;   // the "Logs" array's frame: the reply, then it
    static constexpr std::size_t kRecordLevel = 3; // a record's own frame

    bool inLogs() const { return logsOpen_ && stack_.size() == kLogsLevel; }
    bool inRecord() const { return recordIsObject_ && stack_.size() >= kRecordLevel; }

    // The path of the value that starts now, counted in its container.
    void startValue() {
        // Nothing to count for the top-level value itself.
        if (stack_.empty())
            return;
        Frame& f = stack_.back();
        if (inRecord()) {
            // The path is cut back to the parent container's prefix, then this value's key or
            // index is added: {"gps":{"lat":1}} gives "gps.lat", and {"a":[5,6]} gives "a[0]" and
            // "a[1]".
            path_.resize(f.pathLength);
            if (f.isObject) {
                if (!path_.empty())
                    path_.push_back('.');
                path_.append(trimControl(key_));
            } else {
                char digits[20];
                path_.push_back('[');
                path_.append(decimalText(f.count, digits));
                path_.push_back(']');
            }
        }
        ++f.count;
    }

    bool value(ExportKind kind, std::string_view text) {
        // A scalar directly in "Logs" still counts as one record, with no fields, so the layout's
        // record count matches the array's length.
        if (inLogs()) { // an element of "Logs" that is no object: a record without fields
            startValue();
            beginRecord(false);
            return endRecord();
        }
        startValue();
        if (inRecord())
            field(kind, text);
        else if (stack_.size() == 1 && stack_.back().isObject && pass_ == Pass::Layout)
            deviceField(kind, text);
        return true;
    }

    bool open(bool isObject) {
        if (stack_.size() >= std::size_t(kMaxJsonDepth)) {
            error_ = QStringLiteral("nested deeper than %1 levels").arg(kMaxJsonDepth);
            return false;
        }
        // Both tests must run before startValue and the push, because they depend on the stack as
        // it stands for the parent container.
        const bool element = inLogs();
        // Only the first array under the key "Logs" in the top-level object counts; a second
        // "Logs" array is read like any other value.
        const bool logs =
            !isObject && !logsSeen_ && stack_.size() == 1 && stack_.back().isObject && trimControl(key_) == "Logs";
        startValue();
        if (element)
            beginRecord(isObject);
        if (logs)
            logsSeen_ = logsOpen_ = true;
        // A record's own frame starts with an empty path, so its keys get no leading dot; other
        // containers continue the current path.
        stack_.push_back({std::uint32_t(element ? 0 : path_.size()), 0, isObject});
        return true;
    }

    bool close() {
        stack_.pop_back();
        // Popping back to depth 2 while "Logs" is open means a record element has just closed.
        if (stack_.size() == kLogsLevel && logsOpen_)
            return endRecord();
        if (stack_.size() == kLogsLevel - 1 && logsOpen_)
            logsOpen_ = false;
        return true;
    }

    int columnOf(std::string_view name) {
        // The exact spelling is tried first, which avoids case folding for names already seen.
        if (const auto it = exact_.find(std::string(name)); it != exact_.end())
            return it->second;
        const QString qname = QString::fromUtf8(name.data(), qsizetype(name.size()));
        const QString folded = qname.toCaseFolded();
        int column;
        // A name that differs only in case shares the column of the first spelling, and the column
        // keeps that first spelling as its name.
        if (const auto it = folded_.constFind(folded); it != folded_.constEnd()) {
            column = it.value();
        } else {
            column = int(layout_.columns.size());
            ExportColumn c;
            c.name = qname;
            c.utf8.assign(name);
            layout_.columns.push_back(std::move(c));
            folded_.insert(folded, column);
            values_.emplace_back();
            spans_.emplace_back();
        }
        // The spelling is remembered, so the next occurrence is found by the exact lookup.
        exact_.emplace(std::string(name), column);
        return column;
    }

    void note(int column, ExportKind kind, std::string_view text) {
        ExportColumn& c = layout_.columns[std::size_t(column)];
        if (kind == ExportKind::String)
            c.hasString = true;
        else if (kind == ExportKind::Bool)
            c.hasBool = true;
        else if (kind == ExportKind::Number) {
            c.hasNumber = true;
            // One number that is not a 32-bit integer turns allIntegers off for good.
            c.allIntegers = c.allIntegers && isInt32Text(text);
        }
    }

    void deviceField(ExportKind kind, std::string_view text) {
        const std::string_view name = deviceFieldName(trimControl(key_));
        if (name.empty())
            return;
        const int column = columnOf(name);
        // Only the first value of each device field is kept.
        for (const auto& field : layout_.deviceFields)
            if (field.first == column)
                return;
        layout_.deviceFields.emplace_back(column, std::string(text));
        // deviceKinds runs in step with deviceFields, so entry i of each describes the same field.
        layout_.deviceKinds.push_back(kind);
        note(column, kind, text);
    }

    void field(ExportKind kind, std::string_view text) {
        const int column = columnOf(path_);
        if (pass_ == Pass::Layout) {
            note(column, kind, text);
            if (column == timeColumn() && kind == ExportKind::String && looksLikeStationTime(text)) {
                // Plain string comparison gives time order here, because the text has a fixed
                // width and the shape was checked just before: the year comes first and each field
                // is zero-padded.
                const QString time = QString::fromLatin1(text.data(), qsizetype(text.size()));
                if (layout_.firstTime.isEmpty() || time < layout_.firstTime)
                    layout_.firstTime = time;
                // An empty lastTime compares less than any time, so the first time seen also sets
                // it.
                if (time > layout_.lastTime)
                    layout_.lastTime = time;
            }
            return;
        }
        ExportValue& v = values_[std::size_t(column)];
        if (v.kind != ExportKind::None) // the same column twice in one record: the first counts
            return;
        v.kind = kind;
        // Only the offset and length are stored. recordText_ may reallocate as it grows, so views
        // into it are taken only once the record is complete.
        spans_[std::size_t(column)] = {recordText_.size(), text.size()};
        recordText_.append(text);
    }

    int timeColumn() {
        // Looked up until found, because the "StationDT" column may be created only after the
        // first records.
        if (timeColumn_ < 0) {
            const auto it = folded_.constFind(QStringLiteral("stationdt"));
            if (it != folded_.constEnd())
                timeColumn_ = it.value();
        }
        return timeColumn_;
    }

    void beginRecord(bool isObject) {
        recordIsObject_ = isObject;
        if (pass_ == Pass::Records) {
            recordText_.clear();
            for (ExportValue& v : values_)
                v = {};
            for (auto& span : spans_)
                span.second = kDevice;
        }
    }

    bool endRecord() {
        recordIsObject_ = false;
        if (pass_ == Pass::Layout) {
            ++layout_.records;
        } else {
            for (std::size_t i = 0; i < layout_.deviceFields.size(); ++i) {
                const auto& [column, text] = layout_.deviceFields[i];
                // Device fields fill only the columns the record did not set itself; a value
                // inside the record takes precedence.
                if (values_[std::size_t(column)].kind == ExportKind::None)
                    values_[std::size_t(column)] = {layout_.deviceKinds[i], text};
            }
            for (std::size_t c = 0; c < values_.size(); ++c)
                if (values_[c].kind != ExportKind::None && spans_[c].second != kDevice)
                    values_[c].text = std::string_view(recordText_).substr(spans_[c].first, spans_[c].second);
            (*take_)(values_);
        }
        // Progress is checked once every 512 records, as the share of bytes read so far. The
        // layout pass maps it to 0–333 per mille and the records pass to 333–1000, so half of the
        // records pass gives 333 + 333 = 666.
        if (++sinceProgress_ >= 512 && progress_) {
            sinceProgress_ = 0;
            const double done = double(stream_.src_ - stream_.head_) / double(std::max<std::size_t>(size_, 1));
            // The first pass reads, the second also writes: a third and two thirds of the time.
            const int permille = pass_ == Pass::Layout ? int(done * 333) : 333 + int(done * 667);
            if (!progress_(std::clamp(permille, 0, 1000))) {
                // Returning false stops the parser; readPass sees the flag and throws
                // ExportCancelled.
                cancelled_ = true;
                return false;
            }
        }
        return true;
    }

    // A span length no real value can have, used as the device-field marker.
    static constexpr std::size_t kDevice = std::size_t(-1);

    const Pass pass_;
    ExportLayout& layout_;
    const WatchedInsituStream& stream_;
    const std::size_t size_;
    const ExportProgress& progress_;
    // The records callback; it is null in the layout pass, which never reaches the line that calls
    // it.
    const std::function<void(const ExportRecord&)>* take_;

    std::vector<Frame> stack_;
    std::string key_;
    std::string path_;
    bool logsSeen_ = false;
    bool logsOpen_ = false;
    bool recordIsObject_ = false;
    std::unordered_map<std::string, int> exact_;
    QHash<QString, int> folded_;
    int timeColumn_ = -1;

    ExportRecord values_;
    std::vector<std::pair<std::size_t, std::size_t>> spans_{}; // where each value stands in recordText_
    std::string recordText_;
    int sinceProgress_ = 0;
    bool cancelled_ = false;
    QString error_;
};

BRIMFOLD_READ_NUMBERS_AS_TEXT(ExportHandler)

namespace {

// One pass over the text; the error text, empty when it was read whole.
QString readPass(std::size_t size, bool checked, ExportHandler& handler, WatchedInsituStream& stream,
                 rapidjson::ParseResult* result = nullptr) {
    InsituOutcome outcome = readInsitu(checked, stream, handler);
    if (result)
        *result = outcome.result;
    // Cancellation is checked before the parse error, because a stop by the handler would
    // otherwise be reported as broken JSON.
    if (handler.cancelled())
        throw ExportCancelled();
    outcome.handlerError = handler.error();
    return insituError(outcome, size);
}

} // namespace

ExportReader::ExportReader(QByteArray reply, ExportProgress progress)
    : text_(std::move(reply)), progress_(std::move(progress)) {
    // A UTF-8 byte-order mark is skipped by offset, not removed, and prepare copies from after it.
    if (text_.startsWith("\xEF\xBB\xBF"))
        skip_ = 3;
    if (text_.size() == skip_)
        throw Exception(QStringLiteral("not one JSON value: the text is empty"));
    if (std::uint64_t(text_.size()) >= kMaxBuffer)
        throw Exception(QStringLiteral("JSON text too large (%1 bytes)").arg(text_.size()));
    checked_ = hasHighBytes(text_);

    // Each attempt starts from an empty layout, so a failed first pass leaves nothing behind for
    // the retry.
    const auto layoutPass = [this](rapidjson::ParseResult* result) {
        layout_ = ExportLayout();
        prepare();
        WatchedInsituStream stream(work_.data());
        ExportHandler handler(ExportHandler::Pass::Layout, layout_, stream, size_, progress_, nullptr);
        return readPass(size_, checked_, handler, stream, result);
    };
    rapidjson::ParseResult result;
    QString error = layoutPass(&result);
    // A second pass with the text stripped runs only when the error is one that stripping can
    // cure; if it also fails, the first error is the one reported.
    if (!error.isEmpty() && stripMayHelp(result.Code())) {
        // As the table does: white space the reader does not take may stand between the tokens.
        stripped_ = true;
        if (layoutPass(nullptr).isEmpty())
            error.clear();
    }
    if (!error.isEmpty())
        throw Exception(QStringLiteral("not one JSON value: %1").arg(error));
    // The working copy is freed between passes; readRecords makes a new one.
    work_ = QByteArray();

    // The Table page's default order: the table's order of the names, "StationDT" first.
    ColumnList sorted;
    QStringList names;
    QHash<QString, int> byName;
    for (std::size_t i = 0; i < layout_.columns.size(); ++i) {
        names << layout_.columns[i].name;
        byName.insert(layout_.columns[i].name.toCaseFolded(), int(i));
    }
    sorted.addAll(names);
    // viewOrder returns positions in the sorted list. Each is mapped back to the layout's column
    // by its case-folded name, so order holds layout column indexes.
    for (const int i : ColumnLayout().viewOrder(sorted.names()))
        layout_.order.push_back(byName.value(sorted.at(i).toCaseFolded()));
    // Each special column is -1 when the reply has none, and every writer tests for that before
    // using it.
    layout_.lat = layout_.indexOf(QStringLiteral("Lat"));
    layout_.lon = layout_.indexOf(QStringLiteral("Lon"));
    layout_.time = layout_.indexOf(QStringLiteral("StationDT"));
    layout_.rssi = layout_.indexOf(QStringLiteral("Rssi"));
    layout_.msgId = layout_.indexOf(QStringLiteral("MsgID"));
    layout_.devEui = layout_.indexOf(QStringLiteral("_DevEUI"));
    layout_.devName = layout_.indexOf(QStringLiteral("DevName"));
}

ExportReader::~ExportReader() = default;

// The text of a pass: the reply copied, as the table reads it, with the reader's padding.
void ExportReader::prepare() {
    // Parsing in place writes into the buffer, so each pass needs a fresh copy of the original
    // text.
    work_.resize(text_.size() - skip_);
    std::memcpy(work_.data(), text_.constData() + skip_, std::size_t(work_.size()));
    mendLoneSurrogates(work_);
    if (stripped_)
        stripInPlace(work_);
    // size_ is the length without the padding, so progress and error positions refer to the JSON
    // text alone.
    size_ = std::size_t(work_.size());
    work_.append(QByteArray(kPadding, '\0'));
}

void ExportReader::readRecords(const std::function<void(const ExportRecord&)>& take) {
    prepare();
    WatchedInsituStream stream(work_.data());
    ExportHandler handler(ExportHandler::Pass::Records, layout_, stream, size_, progress_, &take);
    // The records pass goes over the same text the layout pass accepted, with the stripping
    // decision carried over in stripped_.
    const QString error = readPass(size_, checked_, handler, stream);
    work_ = QByteArray();
    if (!error.isEmpty())
        throw Exception(QStringLiteral("not one JSON value: %1").arg(error));
}

std::string fixedDecimal(double value) {
    if (!std::isfinite(value))
        return "0";
    char buffer[64];
    // Nine decimals, then trailing zeros and a bare point are trimmed: 12.5 prints as
    // "12.500000000" and becomes "12.5", and 3.0 becomes "3".
    std::snprintf(buffer, sizeof buffer, "%.9f", value);
    std::string s(buffer);
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.')
            s.pop_back();
    }
    // A tiny negative value such as -0.0000000001 rounds to "-0.000000000" and is trimmed to "-0";
    // it is written as "0".
    if (s == "-0")
        s = "0";
    return s;
}

bool isNumberText(std::string_view s) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        return i > from;
    };
    // The shape is an optional sign, digits, an optional "." or "," fraction and an optional
    // exponent, and it must fill the whole text.
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;
    const bool whole = digits();
    bool fraction = false;
    if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
        ++i;
        fraction = digits();
    }
    // At least one side of the point needs digits: "5." and ",5" pass, while "-" and "." fail.
    if (!whole && !fraction)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            ++i;
        // An exponent mark must be followed by digits, so "1e" and "1e+" fail.
        if (!digits())
            return false;
    }
    return i == s.size();
}
