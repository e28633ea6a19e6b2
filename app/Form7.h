#pragma once

#include "ExportFile.h"
#include "KavuForm.h"
#include "MainWindowLogic.h"
#include "RequestRunner.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class DownlinkConsole;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimeEdit;
class ExportAsButton;
class FetchAllControls;
struct DeviceLogRequest;
class InputHintLabels;
class ReplyExports;
class ReplyKeeper;
class ReplyOpener;
class WindowKeys;
class LogTableView;
class MapView;
class LogPane;
class ChartPage;
class TripsPage;
class JsonPage;
class SummaryLine;
class TimePresets;
class TfrmSplash1;

// The main window: the request inputs on the left, the download and export buttons under them,
// the staff-only downlink console to the right, and the result pages "JSON" (the log pane),
// "Table" and "Map" filling the rest. Its state and reactions live in MainWindowLogic; the window
// only shows them and passes the user's changes on.
class TForm7 : public TKAVUForm, private MainWindowView, private WindowRequestView {
    Q_OBJECT
public:
    explicit TForm7(QWidget* parent = nullptr);
    ~TForm7() override;

    void Initialize() override;

    // One line in the log pane, painted at once. cde is a level the pane ignores (0 ordinary
    // lines, -1 the message of a caught error).
    void log(int cde, const QString& txt, TColor col);

    void ClearResponses() { logic_.ClearResponses(); }
    void SetJsonResp(const ReplyText& Value) { logic_.SetJsonResp(Value); }
    // Plots the table on the map (its markers stay until the map is cleared).
    void UpdateMap(const LogTable& table);
    MainWindowLogic& logic() { return logic_; }

    // Tool tips of the window on or off (the clipboard notice switches them off while it shows).
    void setShowHints(bool show);
    bool showHints() const { return showHints_; }

    // The requests. Each runs on a thread of its own while the window keeps painting; the query
    // inputs and buttons stay locked until its reply is in, and "Please wait..." with a Cancel button
    // shows meanwhile. Only one request runs at a time.
    void btnDownloadClick();
    // The whole log of the query's window, past MaxPoints, page by page.
    void fetchAllClick();
    // A query text signed and sent to the protocol's base address, or to the server svr when given.
    void SendJSON(const QString& Txt, const QString& svr);
    // A complete address sent as typed, signed when UseHash; its reply only goes to the log pane.
    void SendJSONTest(const QString& URL, bool UseHash);
    void btnCancelClick();
    bool requestRunning() const;
    // Opens a saved reply (the button "Open reply...", Ctrl+O, a dropped file, the command line).
    ReplyOpener& opener() { return *opener_; }
    ExportAsButton& exportAs();
    // The undo of an input change that cleared a reply; the red line's page.
    ReplyKeeper& keeper() { return *keeper_; }
    // F5, Ctrl+R, Enter, page keys, Ctrl+Q, F1.
    WindowKeys& keys() { return *keys_; }
    InputHintLabels& inputHints() { return *hints_; }

    // The table as tab-separated text (header row first).
    QString GetTSFText() const;
    const LogTable& table() const;

    // Export and clipboard.
    void btnExportJsonClick();
    void btnExportTSFClick();
    void btnClpBrdJSONClick();
    void btnClpBrdTSFClick();
    // The notice shown after a copy to the clipboard.
    void setClipboardNotice(TfrmSplash1* notice);
    // Replaces the save dialog (tests); an empty function restores the file dialog.
    void setSaveDialog(SaveDialogFn dialog);
    // Replaces the clock of the requests' stall time-out (tests).
    void setHttpClock(HttpClock clock) { runner_->setHttpClock(std::move(clock)); }

    // The downlink console.
    void edPayloadKeyPress(QObject* Sender, QChar& Key);
    void btnSendDownlinkClick();
    void btnGetDLInfoClick();
    void btnSendRawClick();
    void btnSendSecureClick();
    void edCommandsSelectionChange();
    // The line of the commands list chosen last; empty until one is chosen.
    QString TstURL;

    ExportDialog sdJson;
    ExportDialog sdTSF;

signals:
    // A request has ended and the inputs are unlocked again.
    void RequestEnded();

public:
    // The window's controls.
    QLabel* Label2;
    QLineEdit* edCompany;
    QLabel* Label11;
    QLineEdit* edUserTeko;
    QLabel* Label7;
    QLineEdit* edPassword;
    QLineEdit* edPasswordTeko;
    QLabel* Label10;
    QComboBox* cbProtocol;
    QLabel* Label4;
    QLineEdit* edDevEUI;
    QLabel* Label3;
    QDateEdit* dteStart;
    QTimeEdit* tmeStart;
    QLabel* Label5;
    QDateEdit* dteEnd;
    QTimeEdit* tmeEnd;
    QLabel* Label6;
    QLineEdit* edPCnt;
    QLabel* Label1;
    QCheckBox* cbOnlyGPS;
    QLabel* Label8;
    QCheckBox* cbExtraInfo;
    QCheckBox* cbExtra;
    QPushButton* btnDownload;
    QPushButton* btnOpen;
    QPushButton* btnExportAs;
    QPushButton* btnExportJson;
    QPushButton* btnClpBrdJSON;
    QPushButton* btnExportTSF;
    QPushButton* btnClpBrdTSF;
    QWidget* pnlInputs;
    QWidget* pnlBusy;
    QLabel* lblBusy;
    QPushButton* btnCancel;
    QFrame* Panel2;
    QLabel* Panel3;
    QLabel* lblServer;
    QLineEdit* edServer;
    QLabel* lblPayload;
    QLineEdit* edPayload;
    QLabel* lblNetwork;
    QComboBox* cbProvider;
    QPlainTextEdit* edCommands;
    QPushButton* btnSendDownlink;
    QPushButton* btnGetDLInfo;
    QPushButton* btnSendSecure;
    QPushButton* btnSendRaw;
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* tsXLS;
    QWidget* tsMap;
    QWidget* tsChart;
    LogPane* edLog;
    LogTableView* sg;
    MapView* WebGMaps1;
    JsonPage* jsonPage;       // the JSON page's content: edLog, find bar, Pretty
    SummaryLine* lblSummary;  // under the pages
    TimePresets* timePresets; // right of the time pickers
    ChartPage* chartPage;     // the Chart page: the reply's numbers over time
    TripsPage* tripsPage;     // the Trips page: trips and stops of the reply

protected:
    void FormCloseQuery(bool& CanClose) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    QWidget* buildInputs();
    void placeInputs(QGridLayout* grid);
    QHBoxLayout* buildButtons();
    void buildConsole(QGridLayout* root);
    void buildPages(QGridLayout* root);
    void setInputTabOrder();
    void connectHandlers();
    void startRequest(std::function<RequestOutcome(ServiceClient&, const RequestInputs&)> call);
    // The query inputs as a device-log request, the page switched to the JSON page as a Download does.
    DeviceLogRequest downloadRequest();
    void startRun(RequestRunner::Call call);
    void setBusy(bool busy);

    // WindowRequestView
    void requestLog(const QString& line, TColor colour, int level) override;
    void requestHoldReply(const ReplyText& reply) override;
    void requestShowTable(std::shared_ptr<const LogTable> table, ColumnList columns,
                          std::optional<ColumnWidthScan> scan, std::shared_ptr<const CharWidthTable> widths) override;
    void requestShowSummary(const ReplyFacts& facts) override;
    void requestFetchProgress(const FetchProgress& progress) override;
    void requestAppendReply(std::shared_ptr<const LogBlock> lines) override;
    void requestUpdateMap(std::shared_ptr<PreparedMap> map) override;
    void requestFinished(const RequestOutcome& outcome) override;

    // MainWindowView
    QString companyText() const override;
    void setPasswordText(const QString& text) override;
    void setPasswordTekoText(const QString& text) override;
    void setUserTekoText(const QString& text) override;
    QStringList ProtocolItems() const override;
    void selectProtocol(int index) override;
    QString protocolText() const override;
    void showProtocolInputs() override;
    void setPickers(const QDate& startDate, const QTime& startTime, const QDate& endDate,
                    const QTime& endTime) override;
    void showUntilNow(bool on) override;
    void setExportEnabled(bool enabled) override;
    void clearTable() override;
    void clearLog() override;
    void ClearMap() override;
    void showOpenedFile(const QString& path) override;
    void appendBufferedMessage(const QString& text, TColor color) override;
    QStringList Commands() const override;
    void setCommands(const QStringList& lines) override;
    void setExtraVisible(bool visible) override;
    bool ExtraVisible() const override;
    bool ExtraChecked() const override;
    void setExtraChecked(bool checked) override;
    void setConsoleVisible(bool visible) override;
    QStringList ProviderItems() const override;
    void selectProvider(int index) override;
    QString providerText() const override;

    MainWindowLogic logic_;
    bool showHints_ = true;
    QPointer<QWidget> focusBeforeRequest_;
    std::unique_ptr<RequestRunner> runner_;
    DownlinkConsole* console_ = nullptr;
    ReplyOpener* opener_ = nullptr;
    std::unique_ptr<ReplyExports> exports_;
    FetchAllControls* fetchAll_ = nullptr;
    ReplyKeeper* keeper_ = nullptr; // between the runner and the window
    WindowKeys* keys_ = nullptr;
    InputHintLabels* hints_ = nullptr;
    int pageAtDownload_ = -1; // the page Download was pressed on, until its reply is in
};
