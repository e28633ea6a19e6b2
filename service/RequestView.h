#pragma once

#include "ReplyText.h"
#include "Types.h"

#include <QString>

class LogTable;

// Colours of the log lines of a request.
constexpr TColor clGreen_ = rgbColor(128, 255, 128); // "Getting: ", "Please wait...", "Ready."
constexpr TColor clLogBlack = rgbColor(0, 0, 0);     // the empty separator lines
constexpr TColor clLogAqua = rgbColor(0, 255, 255);  // the HTTP status
constexpr TColor clLogRed = rgbColor(255, 0, 0);     // the message of an error, level -1
constexpr TColor clLogReply = rgbColor(255, 255, 0); // the reason an error reply gives, as the reply shows

// What a view uses of a reply besides its table; a reply is decoded and kept only for what is used.
struct ReplyNeeds {
    bool text = true; // SetJsonResp, appendReply and RequestOutcome::text get the reply's text
    bool body = true; // RequestOutcome::reply.body keeps the bytes as received
};

// How far a Fetch all has come: the pages received, the messages kept, and how much of the time window
// they cover (0 to 1, from its end back to its start).
struct FetchProgress {
    int pages = 0;
    qint64 messages = 0;
    double fraction = 0;
};

// Where a request reports to: the window's log pane, table and map, or the command line's streams.
// Every call comes on the thread that runs the request.
class RequestView {
public:
    virtual ~RequestView() = default;

    // Empties the reply, table, log pane and map before a request.
    virtual void ClearResponses() {}
    // A saved reply was read from a file of so many bytes (before SetJsonResp).
    virtual void replyOpened(qint64 fileBytes) { (void)fileBytes; }
    // One log line with its colour; level -1 marks an error.
    virtual void log(const QString& line, TColor colour, int level) = 0;
    // The reply held for export and the clipboard (an empty reply holds nothing).
    virtual void SetJsonResp(const ReplyText& reply) { (void)reply; }
    // The table of the reply, filled by the results core; the view may move it away.
    virtual void showTable(LogTable& table) { (void)table; }
    // The reply text appended to the log pane unchanged, line breaks included, without a colour.
    virtual void appendReply(const ReplyText& reply) = 0;
    // Plots the table on the map.
    virtual void UpdateMap() {}
    // A page of a Fetch all came in.
    virtual void fetchProgress(const FetchProgress& progress) { (void)progress; }
    // Before the table of a Fetch all's merged reply: how many pages it holds and whether the fetch
    // stopped before the start of the window (cancelled, an error, a service that gave nothing older).
    virtual void fetchMerged(int pages, bool partial) {
        (void)pages;
        (void)partial;
    }
    // What the view uses of the reply.
    virtual ReplyNeeds needs() const { return {}; }
};
