#pragma once

#include "HttpGet.h"
#include "PasswordStore.h"
#include "RequestView.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

class ColumnList;
struct DeviceLogRequest;
class NamedSettings;

// The inputs of the main window that a request reads.
struct RequestInputs {
    QString protocol; // the text of the protocol choice: "HTTPS", "Develop", or anything else for none
    QString company;  // the password is stored under passwordName(company) after a request
    QString password; // signs the request; never sent, logged or shown
    ByteArray pwdKey; // the password-store key (passwordKey())
};

struct RequestOutcome {
    bool ok = false;
    QString error;            // the red line of a failed request
    HttpReply reply;          // after a reply came in
    ReplyText text;           // the reply's text, when the view uses it
    bool replyHeld = false;   // the reply went to SetJsonResp
    bool replyIsJson = false; // the reply was one JSON value (a device-log reply fills rows)
    QString passwordError;    // the red line after a reply whose password could not be stored
    QString openedFile;       // the file of a saved reply that was opened and shown
    QString noTable;          // the red line after a device log or saved reply that gave no table
    QString notArchived;      // the red line after a device log that could not be archived
    int pages = 0;            // the pages a Fetch all merged (0 for any other request)
    bool partial = false;     // a Fetch all stopped before the start of its window
    QString stopped;          // the red line of a Fetch all that stopped early
};

// The setting of the window's section that ends a request after so many seconds without a byte from
// the service (0: never); 60 when not set or negative, written back when read.
extern const QString kStallTimeoutKey;
// The setting of the window's section that caps the size of a reply (a download or an opened file) in
// MB; 1024 when not set, not a number or not above 0, written back when read.
extern const QString kMaxReplyKey;
struct ReplyCap {
    std::int64_t bytes = kDefaultMaxReplyBytes;
    QString raiseHint; // "Raise MaxReplyMB in section [Form7] of FILE to accept it."
};
// The cap of the settings' section (not written back).
ReplyCap replyCapOf(const NamedSettings& settings);
// The number of characters of an error reply shown below its status line.
constexpr int kErrorReplyShownChars = 300;

// Makes one write to the settings file and returns why it was not made (empty when it was). Without
// one the write is made at once, so that its error reaches the caller; the window's skips writes once
// its settings file could not be written.
using SettingsWrite = std::function<QString(const std::function<void()>& write)>;

// "https://" + the build's service host + "/services/".
QString defaultServiceAddress();
// The base address for a protocol and server: with a server, "https://" + server + ":1080/json/";
// without, the setting "JsonURLHTTPS1" or "JsonURLDevelop" of the given section (the default address when
// it is missing or empty), written back at once (through write when given) so the settings file shows
// the address in use. Empty when neither protocol is chosen.
QString baseAddress(const QString& protocol, const QString& svr, NamedSettings& settings,
                    const SettingsWrite& write = {});

// The signed request of the main window, step by step, without any widget: the view gets the log lines
// and the results, the settings give the base addresses, the column list grows with each table.
// One request at a time per client; Cancel() may be called from any thread.
class ServiceClient {
public:
    using Getter = std::function<HttpReply(const QString& url, const HttpOptions& options)>;
    // Keeps a device log's reply (its UTF-8 text) on the request's thread; returns why it was not
    // kept, or an empty text.
    using Archiver = std::function<QString(const QByteArray& reply)>;

    ServiceClient(RequestView& view, NamedSettings& settings, ColumnList& columns);

    // Time-outs, size cap, extra CAs and cancel flag of the HTTP GET; without a cancel flag of the
    // caller, the client's own one (see Cancel()) is used. The stall time-out is taken from the
    // settings (kStallTimeoutKey) for each request.
    HttpOptions& httpOptions() { return options_; }
    // Replaces the HTTP GET (tests).
    void setGetter(Getter getter) { getter_ = std::move(getter); }
    // Every device log's reply that SendJSON receives is also given to the archiver (none by default).
    void setArchiver(Archiver archiver) { archiver_ = std::move(archiver); }
    // Whether a successful request stores the password under passwordName(company) (the window always does).
    void setStorePassword(bool store) { storePassword_ = store; }
    // How the address write-back and the stored password reach the settings file.
    void setSettingsWrite(SettingsWrite write) { settingsWrite_ = std::move(write); }
    // A fixed cap on the reply's size instead of the setting kMaxReplyKey, and the hint the over-sized
    // reply's message gives instead of naming the setting (each when given).
    void setReplyCap(std::optional<std::int64_t> bytes, QString raiseHint = QString()) {
        fixedCap_ = bytes;
        raiseHint_ = std::move(raiseHint);
    }
    // Stops the running request when httpOptions() holds no cancel flag of the caller; it then fails
    // with "Request cancelled.".
    void Cancel() { cancel_.store(true); }

    // A query text ("GetDeviceLog?Company=...") signed, sent to the base address of the protocol or the
    // server svr, its reply held, turned into a table, shown, and the password stored. A device log's reply that
    // gives no table (an error the service reports inside its JSON, say) is shown all the same,
    // followed by one red line that says why, with the service's own message when it gives one.
    RequestOutcome SendJSON(const QString& Txt, const QString& svr, const RequestInputs& inputs);
    // The whole device log of the request's time window, past its MaxPoints: the window is asked for
    // page by page, each a signed request as SendJSON sends it, backwards from its end to the oldest
    // message received, until a page holds fewer than MaxPoints messages or the start is reached. The
    // pages are merged into one reply (duplicates dropped) that is held, shown and mapped as a single
    // reply is. A page that fails, a cancel, or a page that brings nothing older keeps the pages so far
    // and ends with one red line (RequestOutcome::stopped, partial).
    RequestOutcome fetchAll(const DeviceLogRequest& request, const QString& svr, const RequestInputs& inputs);
    // A complete address sent as typed, signed when UseHash; only the bytes that its query cannot hold
    // as they are get percent-encoded. Its reply is only shown in the log.
    RequestOutcome SendJSONTest(const QString& URL, bool UseHash, const RequestInputs& inputs);
    // A saved reply read from the file at path (in pieces, cancelled as a request is, at most the size
    // cap) and taken through the steps of a downloaded one: held, turned into a table, shown and mapped.
    // Nothing is signed, sent or stored. A file that holds no message log is shown all the same,
    // followed by one red line that says why it gave no table.
    RequestOutcome OpenReply(const QString& path);

private:
    HttpReply gethttp(const QString& url);
    const std::atomic<bool>& cancelFlag() const { return options_.cancel ? *options_.cancel : cancel_; }
    // Starts a request afresh and runs its steps; an exception fails it with its message in red.
    RequestOutcome run(const std::function<void(RequestOutcome&)>& steps);
    // The common end of a request: the reply appended to the log, "Ready.", the map updated.
    void finish(RequestOutcome& outcome, const RequestInputs& inputs);
    void fail(RequestOutcome& outcome, const QString& message);
    // A device log query's reply (outcome.reply) held, turned into a table, shown and mapped.
    void showReply(RequestOutcome& outcome, const QString& query, const RequestInputs& inputs);
    // The signed address of a query.
    QString signedAddress(const QString& query, const QString& svr, const RequestInputs& inputs, bool logIt);
    // The reason that an error reply gives, on the line below its status line, and what it means in
    // plain words when the service refused the token.
    void logErrorReply(const EHttpError& error);
    // Stores the password; returns the red line to show when it cannot be stored, else empty.
    QString storePassword(const RequestInputs& inputs);
    // The stall time-out of the settings, written back.
    int stallTimeoutMs();
    // The cap on the reply's size: the fixed one, or the settings' one (written back when writeBack).
    ReplyCap replyCap(bool writeBack);

    RequestView& view_;
    NamedSettings& settings_;
    ColumnList& columns_;
    HttpOptions options_;
    Getter getter_;
    Archiver archiver_;
    std::atomic<bool> cancel_{false};
    bool storePassword_ = true;
    SettingsWrite settingsWrite_;
    std::optional<std::int64_t> fixedCap_;
    QString raiseHint_;
};
