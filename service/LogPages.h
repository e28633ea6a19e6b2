#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// The pages of a device log fetched backwards through a time window, merged into one reply of the
// service's own form: the device fields of the newest page once, its "Logs" list holding every
// message of all pages once, in the order the service gives them.
//
// A page is read with a small scanner that only finds where each member and each message lies; the
// messages are copied into the merged reply as the service wrote them.
class LogPages {
public:
    // What adding a page found.
    enum class Next {
        More,    // the page was full and the window holds older messages: ask for the next page
        Done,    // the page held fewer than maxPoints messages, or the start of the window is reached
        Stuck,   // the page brought nothing new (its oldest time did not move)
        NotALog, // the page is not a device log (see error())
    };

    // maxPoints: the query's MaxPoints; fromStamp: the start of the window as 14 digits (yyyyMMddhhmmss).
    LogPages(qint64 maxPoints, QString fromStamp);

    // Takes a page's body (UTF-8 JSON) over; the first page added is the newest.
    Next add(QByteArray body);

    int pages() const { return int(pages_.size()); }
    // Messages kept so far, duplicates dropped.
    qint64 messages() const { return messages_; }
    // Messages of the last page added, and how many of them were new.
    qint64 lastCount() const { return lastCount_; }
    qint64 lastNew() const { return lastNew_; }
    // The oldest "StationDT" of the last page added, as the service wrote it.
    const QString& lastOldest() const { return lastOldest_; }
    // The oldest "StationDT" so far as the service wrote it ("2026-11-02 14:05:00"), and as 14 digits:
    // the end of the next page's window.
    const QString& oldestTime() const { return oldestText_; }
    const QString& oldestStamp() const { return oldestStamp_; }
    // Why the last page was not a device log.
    const QString& error() const { return error_; }

    // The pages as one reply: the newest page's members in its order, "Count" (when it has one) set
    // to the number of messages, "Logs" holding every message once. Empty before the first page.
    QByteArray merged() const;

private:
    struct Member {
        std::string_view key; // with its quotes
        std::string_view value;
    };
    struct Page {
        QByteArray body;
        std::vector<std::string_view> records; // new messages only, in the page's order
    };

    qint64 maxPoints_;
    QString fromStamp_;
    std::vector<Page> pages_;
    std::vector<Member> members_;              // the newest page's members
    std::unordered_set<std::string> boundary_; // the messages of the oldest time so far
    qint64 messages_ = 0;
    qint64 lastNew_ = 0;
    qint64 lastCount_ = 0;
    QString lastOldest_;
    QString oldestText_;
    QString oldestStamp_;
    QString error_;
    bool newestFirst_ = false; // the service lists the newest message first
};

// The first 14 digits of a time text ("2026-11-02 14:05:00" gives "20261102140500"); empty when it
// holds fewer.
QString stampDigits(QStringView time);
// Where t lies in the window from..to, all as 14 digits: 0 at from, 1 at to; 1 when the window is empty.
double windowFraction(const QString& from, const QString& to, const QString& t);
