#include "LogPages.h"

#include <QDateTime>
#include <QTimeZone>

namespace {
// A scanner that finds where JSON values lie without building them; it trusts the service to send
// JSON and only stops (returning false) where the text cannot be a value at all.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    void skipBlanks() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }
    bool take(char c) {
        skipBlanks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool peek(char c) {
        skipBlanks();
        return pos_ < text_.size() && text_[pos_] == c;
    }
    bool atEnd() {
        skipBlanks();
        return pos_ >= text_.size();
    }
    // A string with its quotes.
    bool string(std::string_view& out) {
        skipBlanks();
        const size_t start = pos_;
        if (pos_ >= text_.size() || text_[pos_] != '"')
            return false;
        for (++pos_; pos_ < text_.size(); ++pos_) {
            if (text_[pos_] == '\\')
                ++pos_;
            else if (text_[pos_] == '"') {
                ++pos_;
                out = text_.substr(start, pos_ - start);
                return true;
            }
        }
        return false;
    }
    // Any value: a string, an object or array with all it holds, or a literal or number.
    bool value(std::string_view& out) {
        skipBlanks();
        const size_t start = pos_;
        if (pos_ >= text_.size())
            return false;
        const char c = text_[pos_];
        if (c == '"')
            return string(out);
        if (c == '{' || c == '[') {
            int depth = 0;
            while (pos_ < text_.size()) {
                const char d = text_[pos_];
                if (d == '"') {
                    std::string_view skipped;
                    if (!string(skipped))
                        return false;
                    continue;
                }
                ++pos_;
                if (d == '{' || d == '[')
                    ++depth;
                else if ((d == '}' || d == ']') && --depth == 0) {
                    out = text_.substr(start, pos_ - start);
                    return true;
                }
            }
            return false;
        }
        while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '}' && text_[pos_] != ']' &&
               text_[pos_] != ' ' && text_[pos_] != '\n' && text_[pos_] != '\r' && text_[pos_] != '\t')
            ++pos_;
        out = text_.substr(start, pos_ - start);
        return pos_ > start;
    }
    // The members of an object, each given to fn(key with quotes, value); fn returns false to stop
    // early (and then members returns true).
    template <typename Fn> bool members(Fn fn) {
        if (!take('{'))
            return false;
        if (take('}'))
            return true;
        do {
            std::string_view key, val;
            if (!string(key) || !take(':') || !value(val))
                return false;
            if (!fn(key, val))
                return true;
        } while (take(','));
        return take('}');
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

// The first 14 digits of a time text, or an empty string when it holds fewer.
std::string timeDigits(std::string_view time) {
    std::string digits;
    for (char c : time)
        if (c >= '0' && c <= '9' && digits.size() < 14)
            digits += c;
    return digits.size() == 14 ? digits : std::string();
}

std::string_view unquoted(std::string_view s) {
    return s.size() >= 2 && s.front() == '"' ? s.substr(1, s.size() - 2) : s;
}

// The message's "MsgID" and "StationDT" values.
struct RecordKey {
    std::string_view msgId;
    std::string_view time;
};

RecordKey recordKey(std::string_view record) {
    RecordKey key;
    Scanner s(record);
    s.members([&](std::string_view k, std::string_view v) {
        if (k == "\"MsgID\"")
            key.msgId = v;
        else if (k == "\"StationDT\"")
            key.time = unquoted(v);
        return key.msgId.empty() || key.time.empty();
    });
    return key;
}

// What makes a message the same as another: its "MsgID" and "StationDT", or the whole record without a
// "MsgID".
std::string identity(std::string_view record, const RecordKey& key) {
    return key.msgId.empty() ? std::string(record) : std::string(key.msgId) + '\0' + std::string(key.time);
}

QDateTime stampTime(const QString& stamp) {
    QDateTime t = QDateTime::fromString(stamp, QStringLiteral("yyyyMMddHHmmss"));
    t.setTimeZone(QTimeZone::utc());
    return t;
}
} // namespace

QString stampDigits(QStringView time) {
    QString digits;
    for (QChar c : time) {
        if (c.isDigit())
            digits += c;
        if (digits.size() == 14)
            return digits;
    }
    return QString();
}

double windowFraction(const QString& from, const QString& to, const QString& t) {
    const qint64 a = stampTime(from).toSecsSinceEpoch();
    const qint64 b = stampTime(to).toSecsSinceEpoch();
    if (b <= a)
        return 1.0;
    const double f = double(b - stampTime(t).toSecsSinceEpoch()) / double(b - a);
    return f < 0 ? 0.0 : f > 1 ? 1.0 : f;
}

LogPages::LogPages(qint64 maxPoints, QString fromStamp) : maxPoints_(maxPoints), fromStamp_(std::move(fromStamp)) {}

LogPages::Next LogPages::add(QByteArray body) {
    Page page;
    page.body = std::move(body);
    const std::string_view text(page.body.constData(), size_t(page.body.size()));
    std::vector<Member> members;
    std::string_view logs;
    bool hasLogs = false;
    Scanner top(text);
    const bool isObject = top.members([&](std::string_view k, std::string_view v) {
        members.push_back({k, v});
        if (k == "\"Logs\"" && v.starts_with('[')) {
            logs = v;
            hasLogs = true;
        }
        return true;
    });
    lastCount_ = lastNew_ = 0;
    lastOldest_.clear();
    if (!isObject || !top.atEnd() || !hasLogs) {
        error_ = !isObject || !top.atEnd() ? QStringLiteral("the reply is not JSON")
                                           : QStringLiteral("the reply is not a device log (it has no \"Logs\" list)");
        return Next::NotALog;
    }

    // The page's messages, the new ones kept; its oldest time as digits. The pages before hold every
    // message of the window from the oldest time so far on: a message older than that is new, one newer
    // was held already, and one of that very time is looked up among those held of that time.
    const bool firstPage = pages_.empty();
    const std::string before = oldestStamp_.toStdString();
    qint64 count = 0;
    std::string oldest, first, last;
    std::string_view oldestTime;
    std::vector<std::pair<std::string_view, RecordKey>> kept;
    Scanner list(logs);
    list.take('[');
    if (!list.take(']')) {
        do {
            std::string_view record;
            if (!list.value(record)) {
                error_ = QStringLiteral("the reply is not JSON");
                return Next::NotALog;
            }
            ++count;
            const RecordKey key = recordKey(record);
            const std::string digits = timeDigits(key.time);
            if (!digits.empty()) {
                if (oldest.empty() || digits < oldest) {
                    oldest = digits;
                    oldestTime = key.time;
                }
                (first.empty() ? first : last) = digits;
            }
            if (!firstPage && (digits.empty() || digits > before))
                continue;
            if (!firstPage && digits == before && boundary_.contains(identity(record, key)))
                continue;
            kept.emplace_back(record, key);
        } while (list.take(','));
        if (!list.take(']')) {
            error_ = QStringLiteral("the reply is not JSON");
            return Next::NotALog;
        }
    }
    // The messages of the new oldest time, to be known again on the next page.
    if (!oldest.empty() && (firstPage || oldest < before)) {
        boundary_.clear();
        for (const auto& [record, key] : kept)
            if (timeDigits(key.time) == oldest)
                boundary_.insert(identity(record, key));
    }
    for (const auto& entry : kept)
        page.records.push_back(entry.first);
    const QString oldestText = QString::fromUtf8(oldestTime.data(), qsizetype(oldestTime.size()));

    if (firstPage) {
        members_ = std::move(members);
        newestFirst_ = !last.empty() && first > last;
    }
    lastNew_ = qint64(page.records.size());
    lastCount_ = count;
    lastOldest_ = oldestText;
    messages_ += lastNew_;
    pages_.push_back(std::move(page));

    if (count < maxPoints_ || maxPoints_ <= 0)
        return Next::Done;
    if (oldest.empty() || (!firstPage && oldest >= before))
        return Next::Stuck;
    oldestStamp_ = QString::fromStdString(oldest);
    oldestText_ = oldestText;
    return oldestStamp_ <= fromStamp_ ? Next::Done : Next::More;
}

QByteArray LogPages::merged() const {
    if (pages_.empty())
        return QByteArray();
    qsizetype size = 2;
    for (const Member& m : members_)
        size += qsizetype(m.key.size() + m.value.size()) + 2;
    for (const Page& page : pages_)
        for (std::string_view r : page.records)
            size += qsizetype(r.size()) + 1;
    QByteArray out;
    out.reserve(size + 32);
    const auto append = [&out](std::string_view s) { out.append(s.data(), qsizetype(s.size())); };
    out += '{';
    bool firstMember = true;
    for (const Member& m : members_) {
        if (!firstMember)
            out += ',';
        firstMember = false;
        append(m.key);
        out += ':';
        if (m.key == "\"Logs\"") {
            out += '[';
            bool firstRecord = true;
            const auto appendPage = [&](const Page& page) {
                for (std::string_view r : page.records) {
                    if (!firstRecord)
                        out += ',';
                    firstRecord = false;
                    append(r);
                }
            };
            // Pages come newest first; the service's order within a page is kept across them.
            if (newestFirst_)
                for (const Page& page : pages_)
                    appendPage(page);
            else
                for (auto it = pages_.rbegin(); it != pages_.rend(); ++it)
                    appendPage(*it);
            out += ']';
        } else if (m.key == "\"Count\"" && !m.value.empty() && (m.value[0] == '-' || std::isdigit(uchar(m.value[0])))) {
            out += QByteArray::number(messages_);
        } else {
            append(m.value);
        }
    }
    out += '}';
    return out;
}
