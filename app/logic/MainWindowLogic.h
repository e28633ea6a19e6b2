#pragma once

#include "LogTable.h"
#include "ReplyText.h"
#include "TimeWindow.h"
#include "Types.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>
#include <cstdint>
#include <utility>

class IniFile;
class SettingsSaver;

// What the main window's logic needs from the window. Setting a value here is no user change: the
// window applies it with its change signals blocked unless a method says otherwise.
class MainWindowView {
public:
    virtual ~MainWindowView() = default;

    virtual QString companyText() const = 0;
    virtual void setPasswordText(const QString& text) = 0;
    virtual void setPasswordTekoText(const QString& text) = 0;
    // Runs the user input's change handling, as typing would (the user input clears the results).
    virtual void setUserTekoText(const QString& text) = 0;

    virtual QStringList ProtocolItems() const = 0;
    virtual void selectProtocol(int index) = 0; // -1: no item selected
    virtual QString protocolText() const = 0;   // the selected item, empty when none
    // The inputs as the protocol leaves them: the user input and its label disabled, the password
    // input shown and the second password input hidden.
    virtual void showProtocolInputs() = 0;

    virtual void setPickers(const QDate& startDate, const QTime& startTime, const QDate& endDate,
                            const QTime& endTime) = 0;
    // "Until now" shown checked or not; while checked the end pickers only show the end last sent.
    virtual void showUntilNow(bool on) { (void)on; }

    virtual void setExportEnabled(bool enabled) = 0;
    virtual void clearTable() = 0; // two rows, two columns, empty cells
    virtual void clearLog() = 0;
    virtual void ClearMap() = 0;
    // The file the held reply was opened from (its path), or empty when the reply is no opened one.
    virtual void showOpenedFile(const QString& path) { (void)path; }
    // A message from the message buffer: appended to the log pane, which keeps only what fits.
    virtual void appendBufferedMessage(const QString& text, TColor color) = 0;

    virtual QStringList Commands() const = 0;
    virtual void setCommands(const QStringList& lines) = 0;

    // The downlink console.
    virtual void setExtraVisible(bool visible) = 0;
    virtual bool ExtraVisible() const = 0;
    virtual bool ExtraChecked() const = 0;
    virtual void setExtraChecked(bool checked) = 0;
    virtual void setConsoleVisible(bool visible) = 0;
    virtual QStringList ProviderItems() const = 0;
    virtual void selectProvider(int index) = 0;
    virtual QString providerText() const = 0;
};

// The main window's state and its reactions to the inputs, without any widget: the time window,
// the protocol and company look-ups, the held reply and the reset of all result views, the column
// list and the commands file. Settings go to the window's own section of the given file.
class MainWindowLogic {
public:
    // Settings are read from the saver's file and written through the saver, so a file that cannot
    // be written is reported once and then left as it is.
    MainWindowLogic(MainWindowView& view, SettingsSaver& settings, QString section);

    // The state the window starts from, before anything is read: the default time window on the
    // pickers, the default protocol, empty passwords with only the first password input shown, no
    // reply held and the console only on a staff machine. A start that fails part-way leaves the
    // window consistent from here.
    void startDefaults();
    // The window's own start steps, after the base window has restored the kept control values:
    // message buffer, time window, key, protocol, company, column list, held reply, commands, console.
    // An error ends it at that step; write-backs that fail stop writing (see SettingsSaver) and do
    // not end it.
    void Initialize();
    // After a start that ended at an error: the console as the restored check box and the machine
    // allow, only the first password input shown, no reply held.
    void startFailed();

    // Company input changed: both passwords and the user looked up for the company, then the
    // results cleared. A stored password with a non-hexadecimal character raises EConvertError; the
    // inputs not yet filled then keep their texts. Before the start has made the key there is
    // nothing to decrypt with: both passwords are then empty.
    void companyChanged();
    void protocolChanged();
    // A start or end picker changed by the user.
    void startChanged(const QDate& date, const QTime& time);
    void endChanged(const QDate& date, const QTime& time);
    // A quick choice of the time window: both pickers set, as a user change of both.
    void applyTimePreset(TimePreset preset);
    // "Until now" switched by the user: the end becomes the current time at each Download. Kept in
    // the setting untilNow; switching it is a change of the query.
    void setUntilNow(bool on);
    bool untilNow() const { return untilNow_; }
    // Just before a Download: with "Until now" the end becomes the current time, shown and kept
    // as a picker change would keep it (the results are emptied by the request anyway).
    void prepareDownload();
    // Any other query input changed (device, points, user, the two flags).
    void queryInputChanged() { ClearResponses(); }
    void extraClicked();
    void providerChanged();

    void ClearResponses();
    void SetJsonResp(const ReplyText& Value);
    const ReplyText& jsonResp() const { return FJsonResp; }
    // The held reply came from the file at path; the next ClearResponses forgets it. Ignored while no
    // reply is held.
    void setOpenedFile(const QString& path);
    const QString& openedFile() const { return openedFile_; }

    // The time window a Download sends.
    DateTime dtStart() const { return dtStart_; }
    DateTime dtEnd() const { return dtEnd_; }
    // The password-store key; empty until the start has made it.
    const ByteArray& PwdKey() const { return PwdKey_; }
    // Every column name seen so far; a reply's table widens it.
    const ColumnList& slHdr() const { return slHdr_; }
    void setColumns(ColumnList columns) { slHdr_ = std::move(columns); }

    // Moves every waiting message of the window's buffer into the log pane.
    void drainMessages();

    // Writes the commands file and the column list (each only when the start had read it). Errors
    // do not stop the close; the commands file's are returned for the window to show, the settings
    // file's go to the saver.
    QStringList CloseQuery();

private:
    QString commandsPath() const;
    QString loadString(const QString& name, const QString& def) const;
    void saveString(const QString& name, const QString& val);
    void saveDouble(const QString& name, double val);
    void setEndToNow();
    void showTimeWindow();
    void showConsoleForMachine();
    void TestcodeInit();

    MainWindowView& view_;
    SettingsSaver& settings_;
    IniFile& ini_;
    QString section_;
    std::int32_t h_ = 0; // the message buffer's handle
    ColumnList slHdr_;
    ByteArray PwdKey_;
    DateTime dtEnd_ = 0;
    DateTime dtStart_ = 0;
    ReplyText FJsonResp; // the reply as received, as the UTF-8 of its text
    QString openedFile_;
    bool untilNow_ = false;
    bool hdrLoaded_ = false;
    bool commandsLoaded_ = false;
};

// The index of the item equal to text without regard to case, or -1.
int findItemIgnoringCase(const QStringList& items, const QString& text);

// The setting of the window's section that keeps "Until now" (true or false).
extern const QString kUntilNowKey;
