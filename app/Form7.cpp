/*
 * TForm7 is the main window. It builds the query inputs, the buttons, the downlink console and the
 * result pages, wires their signals to logic_, and shows each request's progress and results.
 * Requests pass through startRequest and startRun to a RequestRunner. The runner's callbacks
 * (requestLog, requestHoldReply, requestShowTable and the others) fill the pages and end in
 * requestFinished, and setBusy locks the inputs meanwhile. Exports and copies go to ReplyExports.
 * The setters that fill pickers, lists and check boxes block signals, so filling them does not
 * fire the change handlers that connectHandlers connects.
 */
#include "Form7.h"

#include "ButtonIcons.h"
#include "ChartPage.h"
#include "CommandsFile.h"
#include "DownlinkConsole.h"
#include "FetchAllControls.h"
#include "FormControls.h"
#include "FrmSplash1.h"
#include "HelpMenu.h"
#include "IniFile.h"
#include "InputHintLabels.h"
#include "JsonPage.h"
#include "LinkedSelection.h"
#include "LogPane.h"
#include "LogTableView.h"
#include "MapPage.h"
#include "MapView.h"
#include "MessageBoxes.h"
#include "Queries.h"
#include "ReplyExports.h"
#include "ReplyKeeper.h"
#include "ReplyOpener.h"
#include "StaleExports.h"
#include "Styles.h"
#include "SummaryLine.h"
#include "TablePage.h"
#include "TimePresets.h"
#include "TripsPage.h"
#include "WheelGuard.h"
#include "WindowKeys.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimeEdit>
#include <QVBoxLayout>

using namespace FormControls;

TForm7::TForm7(QWidget* parent) : TKAVUForm(QStringLiteral("Form7"), parent), logic_(*this, settings(), Subkey()) {
    QFont f = font();
    f.setBold(true);
    setFont(f);
    sdJson = {QStringLiteral("Export JSON"),
              {QStringLiteral("JSON (*.json)"), QStringLiteral("Text (*.txt)")},
              QStringLiteral("json")};
    sdTSF = {QStringLiteral("Export TSF"), {QStringLiteral("Tab separated file (*.tsf)")}, QStringLiteral("tsf")};
    // The keeper is built before the runner because the runner is constructed on it.
    keeper_ = new ReplyKeeper(static_cast<WindowRequestView&>(*this), this);
    runner_ = std::make_unique<RequestRunner>(*keeper_, settings(), Subkey());
    removeStaleExportFilesLater(exportDialogFolders(settings().ini(), Subkey())); // what killed exports left
    // The controls must exist before connectHandlers, which connects to them and hands them to the
    // keeper, opener and exports.
    buildControls();
    guardWheel(this);
    connectHandlers();
    resize(1307, 654);
}

TForm7::~TForm7() {
    // The runner's thread is stopped and awaited first, so no result arrives at a window that is
    // partly destroyed.
    runner_->cancelAndWait();
    beforeDestruction();
}

void TForm7::buildControls() {
    auto* root = new QGridLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->setHorizontalSpacing(12);
    root->setVerticalSpacing(6);

    // The inputs and the buttons under them on the left.
    QWidget* inputs = buildInputs();
    QHBoxLayout* buttons = buildButtons();
    auto* left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(4);
    left->addWidget(inputs);
    left->addLayout(buttons);
    left->addStretch(1);
    root->addLayout(left, 0, 0);

    buildConsole(root);
    buildPages(root);
    setInputTabOrder();
}

// The inputs, in four rows of two label and input columns.
QWidget* TForm7::buildInputs() {
    auto* inputs = new QWidget(this);
    inputs->setObjectName(QStringLiteral("pnlInputs"));
    pnlInputs = inputs;
    auto* grid = new QGridLayout(inputs);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);

    Label2 = label(inputs, "Label2", QStringLiteral("Company"));
    edCompany = edit(inputs, "edCompany", QStringLiteral("Teko"), 95);
    Label11 = label(inputs, "Label11", QStringLiteral("User"));
    edUserTeko = edit(inputs, "edUserTeko", QString(), 95);
    Label7 = label(inputs, "Label7", QStringLiteral("Password"));
    edPassword = edit(inputs, "edPassword", QStringLiteral("edPassword"), 95);
    edPasswordTeko = edit(inputs, "edPasswordTeko", QString(), 95);
    for (QLineEdit* e : {edPassword, edPasswordTeko}) {
        e->setEchoMode(QLineEdit::Password);
        e->setStyleSheet(QStringLiteral("lineedit-password-character: 88;")); // shown as "x"
    }
    Label10 = label(inputs, "Label10", QStringLiteral("Protocol"));
    cbProtocol = named<QComboBox>(inputs, "cbProtocol");
    cbProtocol->addItems({QStringLiteral("HTTPS"), QStringLiteral("Develop")});
    cbProtocol->setMinimumWidth(95);

    Label4 = label(inputs, "Label4", QStringLiteral("DevEUI"));
    edDevEUI = edit(inputs, "edDevEUI", QStringLiteral("0004A30B001C2D3E"), 188);
    Label3 = label(inputs, "Label3", QStringLiteral("StartDate"));
    dteStart = named<QDateEdit>(inputs, "dteStart");
    tmeStart = named<QTimeEdit>(inputs, "tmeStart");
    Label5 = label(inputs, "Label5", QStringLiteral("EndDate"));
    dteEnd = named<QDateEdit>(inputs, "dteEnd");
    tmeEnd = named<QTimeEdit>(inputs, "tmeEnd");
    for (QDateEdit* d : {dteStart, dteEnd}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        d->setMinimumWidth(105);
    }
    for (QTimeEdit* t : {tmeStart, tmeEnd}) {
        t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        t->setMinimumWidth(74);
    }
    Label6 = label(inputs, "Label6", QStringLiteral("MaxPoints"));
    edPCnt = edit(inputs, "edPCnt", QStringLiteral("100"), 36);
    // The MaxPoints edit is sized to hold seven digits.
    edPCnt->setFixedWidth(lineEditWidthFor(edPCnt, QStringLiteral("0000000")));
    cbOnlyGPS = named<QCheckBox>(inputs, "cbOnlyGPS");
    Label1 = checkBoxCaption(inputs, "Label1", QStringLiteral("Only GPS"), cbOnlyGPS);
    cbExtraInfo = named<QCheckBox>(inputs, "cbExtraInfo");
    Label8 = checkBoxCaption(inputs, "Label8", QStringLiteral("ExtraInfo"), cbExtraInfo);
    cbExtra = named<QCheckBox>(inputs, "cbExtra");
    cbExtra->setToolTip(QStringLiteral("Show the downlink console"));
    for (QLabel* l : {Label2, Label11, Label7, Label10})
        l->setBuddy(nullptr);
    Label2->setBuddy(edCompany);
    Label11->setBuddy(edUserTeko);
    Label7->setBuddy(edPassword);
    Label10->setBuddy(cbProtocol);
    Label4->setBuddy(edDevEUI);
    Label3->setBuddy(dteStart);
    Label5->setBuddy(dteEnd);
    Label6->setBuddy(edPCnt);
    placeInputs(grid);
    return inputs;
}

// Column 0/1: company, user, password, protocol; column 2/3: device, start, end, points.
void TForm7::placeInputs(QGridLayout* grid) {
    grid->addWidget(Label2, 0, 0);
    grid->addWidget(edCompany, 0, 1);
    grid->addWidget(Label11, 1, 0);
    grid->addWidget(edUserTeko, 1, 1);
    grid->addWidget(Label7, 2, 0);
    auto* passwords = new QHBoxLayout; // the two password inputs share one place
    passwords->setContentsMargins(0, 0, 0, 0);
    passwords->addWidget(edPassword);
    passwords->addWidget(edPasswordTeko);
    grid->addLayout(passwords, 2, 1);
    grid->addWidget(Label10, 3, 0);
    grid->addWidget(cbProtocol, 3, 1);
    grid->setColumnMinimumWidth(2, 4);
    grid->addWidget(Label4, 0, 3);
    auto* devRow = new QHBoxLayout;
    devRow->setContentsMargins(0, 0, 0, 0);
    devRow->addWidget(edDevEUI, 1);
    devRow->addSpacing(12);
    devRow->addWidget(cbExtra);
    grid->addLayout(devRow, 0, 4);
    grid->addWidget(Label3, 1, 3);
    auto* startRow = new QHBoxLayout;
    startRow->setContentsMargins(0, 0, 0, 0);
    startRow->addWidget(dteStart);
    startRow->addWidget(tmeStart);
    startRow->addStretch(1);
    grid->addLayout(startRow, 1, 4);
    grid->addWidget(Label5, 2, 3);
    auto* endRow = new QHBoxLayout;
    endRow->setContentsMargins(0, 0, 0, 0);
    endRow->addWidget(dteEnd);
    endRow->addWidget(tmeEnd);
    endRow->addStretch(1);
    grid->addLayout(endRow, 2, 4);
    // The time presets act on the end date and time pickers.
    timePresets = new TimePresets({dteEnd, tmeEnd}, pnlInputs);
    grid->addWidget(timePresets, 1, 5, 2, 1);
    grid->addWidget(Label6, 3, 3);
    auto* pointsRow = new QHBoxLayout;
    pointsRow->setContentsMargins(0, 0, 0, 0);
    pointsRow->addWidget(edPCnt);
    pointsRow->addSpacing(6);
    pointsRow->addWidget(Label1);
    pointsRow->addWidget(cbOnlyGPS);
    pointsRow->addSpacing(6);
    pointsRow->addWidget(Label8);
    pointsRow->addWidget(cbExtraInfo);
    pointsRow->addStretch(1);
    grid->addLayout(pointsRow, 3, 4);
    // The hint labels go in column 5, beside the DevEUI row (0) and the MaxPoints row (3).
    hints_ = new InputHintLabels(*grid, *edDevEUI, 0, 5, *edPCnt, 3, 5);
}

// The buttons under the inputs.
QHBoxLayout* TForm7::buildButtons() {
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(6);
    btnDownload = pictureButton(this, "btnDownload", QStringLiteral("  Download  "),
                                QStringLiteral("Download device data"), ButtonPicture::Download, 121);
    btnOpen = pictureButton(this, "btnOpen", QStringLiteral("Open\nreply..."),
                            QStringLiteral("Open a saved reply (Ctrl+O)"), ButtonPicture::OpenReply, 82);
    btnExportAs = pictureButton(this, "btnExportAs", QStringLiteral("Export\nas..."),
                                QStringLiteral("Write CSV, GPX, KML or GeoJSON"), ButtonPicture::ExportTrack, 82);
    btnExportJson = pictureButton(this, "btnExportJson", QStringLiteral("Export\nJSON"),
                                  QStringLiteral("Write JSON to file"), ButtonPicture::ExportJson, 82);
    btnClpBrdJSON = pictureButton(this, "btnClpBrdJSON", QString(), QStringLiteral("Copy JSON data to clipboard"),
                                  ButtonPicture::Clipboard, 52);
    btnExportTSF = pictureButton(this, "btnExportTSF", QStringLiteral("Export\nTSF"),
                                 QStringLiteral("Write Table to file in TSF format"), ButtonPicture::ExportTsf, 82);
    btnClpBrdTSF =
        pictureButton(this, "btnClpBrdTSF", QString(),
                      QStringLiteral("Copy TSF data to clipboard for pasting in Excel"), ButtonPicture::Clipboard, 52);
    buttons->addWidget(btnDownload);
    buttons->addWidget(btnOpen);
    buttons->addSpacing(18);
    buttons->addWidget(btnExportJson);
    buttons->addWidget(btnClpBrdJSON);
    buttons->addSpacing(10);
    buttons->addWidget(btnExportTSF);
    buttons->addWidget(btnClpBrdTSF);
    buttons->addSpacing(10);
    buttons->addWidget(btnExportAs);
    buttons->addStretch(1);
    return buttons;
}

// The downlink console, stretching to the right edge.
void TForm7::buildConsole(QGridLayout* root) {
    auto* console = new DownlinkConsole(this);
    console_ = console;
    Panel2 = console;
    Panel3 = console->Panel3;
    lblServer = console->lblServer;
    edServer = console->edServer;
    lblPayload = console->lblPayload;
    edPayload = console->edPayload;
    lblNetwork = console->lblNetwork;
    cbProvider = console->cbProvider;
    edCommands = console->edCommands;
    btnSendDownlink = console->btnSendDownlink;
    btnGetDLInfo = console->btnGetDLInfo;
    btnSendSecure = console->btnSendSecure;
    btnSendRaw = console->btnSendRaw;
    // The console takes row 0, column 1; the column's stretch gives it the spare width.
    root->addWidget(Panel2, 0, 1);
    root->setColumnStretch(1, 1);
}

// The result pages fill the rest.
void TForm7::buildPages(QGridLayout* root) {
    PageControl1 = named<QTabWidget>(this, "PageControl1");
    PageControl1->setDocumentMode(true);
    TabSheet1 = named<QWidget>(PageControl1, "TabSheet1");
    tsXLS = named<QWidget>(PageControl1, "tsXLS");
    tsMap = named<QWidget>(PageControl1, "tsMap");
    jsonPage = new JsonPage(TabSheet1);
    // The pages read the reply through logic_ each time they need it, so they follow whichever
    // reply is held.
    jsonPage->setReplySource([this] { return logic_.jsonResp(); });
    edLog = jsonPage->pane();
    edLog->setObjectName(QStringLiteral("edLog"));
    auto* tablePage = new TablePage(tsXLS);
    sg = tablePage->view(); // named "sg"
    sg->setSettings(&settings());
    sg->setReplySource([this] { return logic_.jsonResp(); }); // for the reply's own characters
    connect(sg, &LogTableView::columnListReset, this, [this](const ColumnList& hdr) { logic_.setColumns(hdr); });
    auto* mapPage = new MapPage(&ini(), tsMap); // its bar over the map, whose browser starts when first shown
    WebGMaps1 = mapPage->mapView();
    tsChart = named<QWidget>(PageControl1, "tsChart");
    chartPage = new ChartPage(&ini(), tsChart); // the numbers over time, with their own column choice
    linkSelection(sg, WebGMaps1, chartPage);    // one selection in the table, on the map and the chart
    followShownCharacters(sg, WebGMaps1, [this] { return logic_.slHdr(); }); // map titles follow the table
    // Each tab page gets a margin-free layout holding its content, so the content fills the tab.
    for (auto [page, content] : {std::pair<QWidget*, QWidget*>{TabSheet1, jsonPage},
                                 {tsXLS, tablePage},
                                 {tsMap, mapPage},
                                 {tsChart, chartPage}}) {
        auto* fill = new QVBoxLayout(page);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(content);
    }
    PageControl1->addTab(TabSheet1, QStringLiteral("JSON"));
    PageControl1->addTab(tsXLS, QStringLiteral("Table"));
    PageControl1->addTab(tsMap, QStringLiteral("Map"));
    PageControl1->addTab(tsChart, QStringLiteral("Chart"));
    tripsPage = addTripsPage(PageControl1, sg, WebGMaps1, chartPage); // linked to the pages before it
    // The pages take row 1 across both columns; the row stretch below gives them the spare height.
    root->addWidget(PageControl1, 1, 0, 1, 2);
    root->addWidget(lblSummary = new SummaryLine(this), 2, 0, 1, 1);

    // While a request runs: "Please wait..." and a way out, beside the page tabs.
    pnlBusy = named<QWidget>(PageControl1, "pnlBusy");
    auto* busy = new QHBoxLayout(pnlBusy);
    busy->setContentsMargins(0, 0, 4, 2);
    busy->setSpacing(8);
    lblBusy = label(pnlBusy, "lblBusy", QStringLiteral("Please wait..."));
    {
        QPalette p = lblBusy->palette();
        p.setColor(QPalette::WindowText, QColor(128, 255, 128));
        lblBusy->setPalette(p);
    }
    btnCancel = named<QPushButton>(pnlBusy, "btnCancel");
    btnCancel->setText(QStringLiteral("Cancel"));
    btnCancel->setToolTip(QStringLiteral("Stop waiting for the service"));
    busy->addWidget(lblBusy);
    busy->addWidget(btnCancel);
    // FetchAllControls puts its progress bar at the front of this busy row.
    fetchAll_ = new FetchAllControls(this, *lblBusy, *busy, [this] { fetchAllClick(); });
    root->addWidget(fetchAll_->button(), 2, 1, Qt::AlignRight);
    // This corner widget is later wrapped together with the export panel by showProgressBeside in
    // connectHandlers, so it must be set before that runs.
    PageControl1->setCornerWidget(pnlBusy, Qt::TopRightCorner);
    pnlBusy->hide();
    root->setRowStretch(1, 1);
}

// As on screen: the inputs column by column, the time presets, the buttons in their row.
void TForm7::setInputTabOrder() {
    setTabChain({edCompany,     edUserTeko,   edPassword,   edPasswordTeko, cbProtocol, edDevEUI,
                 cbExtra,       dteStart,     tmeStart,     dteEnd,         tmeEnd,     edPCnt,
                 cbOnlyGPS,     cbExtraInfo,  timePresets,  btnDownload,    btnOpen,    btnExportJson,
                 btnClpBrdJSON, btnExportTSF, btnClpBrdTSF, btnExportAs});
}

void TForm7::connectHandlers() {
    // Each handler below runs through runReported.
    auto reported = [](auto fn) { return [fn] { runReported(fn); }; };
    connect(edCompany, &QLineEdit::textChanged, this, reported([this] { logic_.companyChanged(); }));
    for (QLineEdit* e : {edUserTeko, edDevEUI, edPCnt})
        connect(e, &QLineEdit::textChanged, this, reported([this] { logic_.queryInputChanged(); }));
    for (QCheckBox* c : {cbOnlyGPS, cbExtraInfo})
        connect(c, &QCheckBox::clicked, this, reported([this] { logic_.queryInputChanged(); }));
    connect(cbExtra, &QCheckBox::clicked, this, reported([this] { logic_.extraClicked(); }));
    connect(cbProtocol, &QComboBox::activated, this, reported([this] { logic_.protocolChanged(); }));
    connect(cbProvider, &QComboBox::activated, this, reported([this] { logic_.providerChanged(); }));
    // One handler serves both the date and the time edit of each end, so changing either sends the
    // pair.
    auto startChanged = reported([this] { logic_.startChanged(dteStart->date(), tmeStart->time()); });
    auto endChanged = reported([this] { logic_.endChanged(dteEnd->date(), tmeEnd->time()); });
    connect(dteStart, &QDateEdit::dateChanged, this, startChanged);
    connect(tmeStart, &QTimeEdit::timeChanged, this, startChanged);
    connect(dteEnd, &QDateEdit::dateChanged, this, endChanged);
    connect(tmeEnd, &QTimeEdit::timeChanged, this, endChanged);
    connect(timePresets, &TimePresets::PresetChosen, this, [this](TimePreset p) { logic_.applyTimePreset(p); });
    connect(timePresets, &TimePresets::untilNowClicked, this, [this](bool on) { logic_.setUntilNow(on); });

    connect(btnDownload, &QPushButton::clicked, this, reported([this] { btnDownloadClick(); }));
    connect(btnCancel, &QPushButton::clicked, this, reported([this] { btnCancelClick(); }));
    connect(btnExportJson, &QPushButton::clicked, this, reported([this] { btnExportJsonClick(); }));
    connect(btnExportTSF, &QPushButton::clicked, this, reported([this] { btnExportTSFClick(); }));
    connect(btnClpBrdJSON, &QPushButton::clicked, this, reported([this] { btnClpBrdJSONClick(); }));
    connect(btnClpBrdTSF, &QPushButton::clicked, this, reported([this] { btnClpBrdTSFClick(); }));
    // An opened reply goes through startRun, so it uses the same runner, busy state and result
    // callbacks as a download.
    opener_ = new ReplyOpener(
        *this, *btnOpen,
        [this](const QString& path) { startRun([path](ServiceClient& c) { return c.OpenReply(path); }); },
        [this](const QString& message) { keeper_->showRedLine(message); });
    opener_->setReplyCap([this] { return replyCapOf(NamedSettings(Subkey(), &settings().ini())); });
    exports_ = std::make_unique<ReplyExports>(
        *this, *btnExportAs, logic_, *sg, settings(), Subkey(), [this] { return edDevEUI->text(); },
        [this] {
            return exportAsFileName(logic_.openedFile(), edDevEUI->text(), stationPeriod(table(), logic_.slHdr()));
        });
    // Must follow buildPages, which put pnlBusy in the corner this call wraps. A written export is
    // logged in green.
    exports_->showProgressBeside(*PageControl1, [this](const QString& saved) { log(-1, saved, clGreen_); });
    connect(btnSendDownlink, &QPushButton::clicked, this, reported([this] { btnSendDownlinkClick(); }));
    connect(btnGetDLInfo, &QPushButton::clicked, this, reported([this] { btnGetDLInfoClick(); }));
    connect(btnSendRaw, &QPushButton::clicked, this, reported([this] { btnSendRawClick(); }));
    connect(btnSendSecure, &QPushButton::clicked, this, reported([this] { btnSendSecureClick(); }));
    connect(edCommands, &QPlainTextEdit::cursorPositionChanged, this, [this] { edCommandsSelectionChange(); });
    connect(edCommands, &QPlainTextEdit::selectionChanged, this, [this] { edCommandsSelectionChange(); });
    console_->setPayloadKeyHandler([this](QChar& key) { edPayloadKeyPress(edPayload, key); });

    const QList<QWidget*> query{edCompany, edUserTeko, cbProtocol, edDevEUI,  dteStart,    tmeStart,
                                dteEnd,    tmeEnd,     edPCnt,     cbOnlyGPS, cbExtraInfo, timePresets->untilNow()};
    // The key handler sees the two password inputs as well; the keeper below gets the query inputs
    // without them.
    keys_ = new WindowKeys(*this, *PageControl1, *btnDownload, query + QList<QWidget*>{edPassword, edPasswordTeko});
    new HelpMenu(*this, *PageControl1); // the Help button at the pages' tabs
    keeper_->attach(*this, *PageControl1, *lblSummary, query, [this] { return runner_->busy(); });

    // The window's own idle action: buffered messages into the log pane.
    setOnIdle([this] { logic_.drainMessages(); });
}

// Safe defaults first, then what the settings hold: a start that fails part-way leaves a window
// that can be used as it shows.
void TForm7::Initialize() {
    logic_.startDefaults();
    try {
        TKAVUForm::Initialize();
        logic_.Initialize();
    } catch (...) {
        logic_.startFailed();
        throw;
    }
}

// The level is not used; every line goes to the JSON page's log.
void TForm7::log(int, const QString& txt, TColor col) {
    ColLog(edLog, txt, col, true, false);
}

void TForm7::FormCloseQuery(bool&) {
    // A request still running is given up: its thread ends before anything is written.
    if (runner_->busy()) {
        runner_->cancelAndWait();
        setBusy(false);
    }
    // Collects what could not be saved and shows all of it in one box; closing is not stopped.
    const QStringList errors = logic_.CloseQuery();
    if (!errors.isEmpty())
        showMessageBox(applicationTitle(),
                       QStringLiteral("Not everything could be saved:\n") + errors.join(QLatin1Char('\n')));
}

void TForm7::setShowHints(bool show) {
    // Repeated calls with the same value change nothing, so the filter is never installed twice.
    if (show == showHints_)
        return;
    showHints_ = show;
    // While hints are off, an application-wide filter drops tooltip events for this window's
    // widgets.
    if (show)
        qApp->removeEventFilter(this);
    else
        qApp->installEventFilter(this);
}

bool TForm7::eventFilter(QObject* watched, QEvent* event) {
    // Only tooltips of widgets in this window are swallowed; other windows keep theirs.
    if (!showHints_ && event->type() == QEvent::ToolTip && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this)
        return true;
    return TKAVUForm::eventFilter(watched, event);
}

QString TForm7::companyText() const {
    return edCompany->text();
}

void TForm7::setPasswordText(const QString& text) {
    edPassword->setText(text);
}

void TForm7::setPasswordTekoText(const QString& text) {
    edPasswordTeko->setText(text);
}

void TForm7::setUserTekoText(const QString& text) {
    edUserTeko->setText(text);
}

QStringList TForm7::ProtocolItems() const {
    return comboItems(cbProtocol);
}

void TForm7::selectProtocol(int index) {
    selectQuietly(cbProtocol, index);
}

QString TForm7::protocolText() const {
    return comboText(cbProtocol);
}

void TForm7::showProtocolInputs() {
    edUserTeko->setEnabled(false);
    Label11->setEnabled(false);
    edPassword->setVisible(true);
    edPasswordTeko->setVisible(false);
}

void TForm7::setPickers(const QDate& startDate, const QTime& startTime, const QDate& endDate, const QTime& endTime) {
    // Blocking the four pickers keeps startChanged and endChanged from firing while they are
    // filled.
    const QSignalBlocker b1(dteStart), b2(tmeStart), b3(dteEnd), b4(tmeEnd);
    dteEnd->setDate(endDate);
    tmeEnd->setTime(endTime);
    dteStart->setDate(startDate);
    tmeStart->setTime(startTime);
}

// The buttons stay locked while a request runs; its end applies the held reply's rule again.
void TForm7::setExportEnabled(bool enabled) {
    for (QPushButton* b : {btnExportJson, btnExportTSF, btnClpBrdJSON, btnClpBrdTSF, btnExportAs})
        b->setEnabled(enabled && !runner_->busy());
    jsonPage->setReplyHeld(enabled && !runner_->busy());
}

void TForm7::showUntilNow(bool on) {
    timePresets->showUntilNow(on);
}

void TForm7::clearTable() {
    sg->clearAll();
    lblSummary->clearAll();
    fetchAll_->offer(false);
    keeper_->cleared();
}

void TForm7::clearLog() {
    edLog->clearAll();
}

void TForm7::ClearMap() {
    WebGMaps1->ClearMap();
    chartPage->clearAll();
    tripsPage->clearAll();
}

void TForm7::showOpenedFile(const QString& path) {
    opener_->showOpenedFile(path);
}

void TForm7::UpdateMap(const LogTable& table) {
    WebGMaps1->UpdateMap(table, logic_.slHdr());
    chartPage->SetTable(sg->tableModel()->sharedTable());
}

void TForm7::appendBufferedMessage(const QString& text, TColor color) {
    ColLog(edLog, text, color, false, true);
}

QStringList TForm7::Commands() const {
    return splitCommandLines(edCommands->toPlainText());
}

void TForm7::setCommands(const QStringList& lines) {
    const QSignalBlocker block(edCommands);
    edCommands->setPlainText(lines.join(QLatin1Char('\n')));
}

void TForm7::setExtraVisible(bool visible) {
    cbExtra->setVisible(visible);
}

bool TForm7::ExtraVisible() const {
    // isHidden reports the box's own hidden flag, so the answer holds even before the window is
    // shown.
    return !cbExtra->isHidden();
}

bool TForm7::ExtraChecked() const {
    return cbExtra->isChecked();
}

void TForm7::setExtraChecked(bool checked) {
    // Blocked, so the clicked handler is not run.
    const QSignalBlocker block(cbExtra);
    cbExtra->setChecked(checked);
}

void TForm7::setConsoleVisible(bool visible) {
    Panel2->setVisible(visible);
}

QStringList TForm7::ProviderItems() const {
    return comboItems(cbProvider);
}

void TForm7::selectProvider(int index) {
    selectQuietly(cbProvider, index);
}

QString TForm7::providerText() const {
    return comboText(cbProvider);
}

// ---- Requests ---------------------------------------------------------------------------------

void TForm7::btnDownloadClick() {
    SendJSON(deviceLogQuery(downloadRequest()), QString());
}

// Fetch all sends the same request as Download, but through the client's fetchAll.
void TForm7::fetchAllClick() {
    startRequest([request = downloadRequest()](ServiceClient& client, const RequestInputs& inputs) {
        return client.fetchAll(request, QString(), inputs);
    });
}

DeviceLogRequest TForm7::downloadRequest() {
    // Besides building the request, this remembers the current page and switches to the JSON page
    // (index 0), so requestFinished can return to the earlier page.
    logic_.prepareDownload();
    pageAtDownload_ = PageControl1->currentIndex();
    PageControl1->setCurrentIndex(0);
    DeviceLogRequest request;
    request.company = edCompany->text();
    request.devEui = edDevEUI->text();
    request.start = logic_.dtStart();
    request.end = logic_.dtEnd();
    request.maxPoints = edPCnt->text();
    request.gpsOnly = cbOnlyGPS->isChecked();
    request.extraInfo = cbExtraInfo->isChecked();
    return request;
}

void TForm7::SendJSON(const QString& Txt, const QString& svr) {
    startRequest(
        [Txt, svr](ServiceClient& client, const RequestInputs& inputs) { return client.SendJSON(Txt, svr, inputs); });
}

void TForm7::SendJSONTest(const QString& URL, bool UseHash) {
    startRequest([URL, UseHash](ServiceClient& client, const RequestInputs& inputs) {
        return client.SendJSONTest(URL, UseHash, inputs);
    });
}

void TForm7::startRequest(std::function<RequestOutcome(ServiceClient&, const RequestInputs&)> call) {
    // The connection inputs are captured when the request starts, so the call uses these values
    // for its whole run.
    const RequestInputs inputs{protocolText(), edCompany->text(), edPassword->text(), logic_.PwdKey()};
    startRun([call = std::move(call), inputs](ServiceClient& client) { return call(client, inputs); });
}

void TForm7::startRun(RequestRunner::Call call) {
    // A second start while one runs is ignored.
    if (runner_->busy())
        return;
    // The held reply and the pages are cleared before the new run, so old results do not mix with
    // the new ones.
    keeper_->forget();
    ClearResponses();
    runner_->start(std::move(call), logic_.slHdr(), sg->font(), sg->heldWidthTable());
    // busy is set after the runner has started, so setExportEnabled already sees the runner as
    // busy.
    setBusy(true);
}

void TForm7::btnCancelClick() {
    // Cancel is disabled to stop repeat presses; the busy state itself ends in requestFinished.
    runner_->Cancel();
    btnCancel->setEnabled(false);
}

bool TForm7::requestRunning() const {
    return runner_->busy();
}

// Everything that could change a query or start another request is locked while one runs (busy
// follows the runner: set after its start, cleared after its end).
void TForm7::setBusy(bool busy) {
    if (busy)
        focusBeforeRequest_ = focusWidget();
    pnlInputs->setEnabled(!busy);
    Panel2->setEnabled(!busy);
    btnDownload->setEnabled(!busy);
    btnOpen->setEnabled(!busy);
    // The export buttons follow whether a reply is held, and setExportEnabled keeps them locked
    // while the runner is busy.
    setExportEnabled(!logic_.jsonResp().isEmpty());
    btnCancel->setEnabled(busy);
    pnlBusy->setVisible(busy);
    if (!busy)
        fetchAll_->reset();
    // The input that had the keyboard before the request gets it back.
    if (!busy && focusBeforeRequest_ && focusBeforeRequest_->isEnabled() &&
        (!focusWidget() || focusWidget() == btnCancel))
        focusBeforeRequest_->setFocus();
}

void TForm7::requestLog(const QString& line, TColor colour, int level) {
    log(level, line, colour);
}

void TForm7::requestHoldReply(const ReplyText& reply) {
    SetJsonResp(reply);
}

void TForm7::requestShowTable(std::shared_ptr<const LogTable> table, ColumnList columns,
                              std::optional<ColumnWidthScan> scan, std::shared_ptr<const CharWidthTable> widths) {
    logic_.setColumns(std::move(columns));
    sg->holdWidthTable(widths);
    // The column width scan is used only when the table given is the same object the view now
    // holds; otherwise the table is shown without it.
    const bool fits = widths && sg->heldWidthTable() == widths;
    sg->SetTable(std::move(table), fits ? scan : std::nullopt);
}

void TForm7::requestShowSummary(const ReplyFacts& facts) {
    // MaxPoints text that is not a number gives 0, and 0 never offers Fetch all.
    const qint64 maxPoints = edPCnt->text().trimmed().toLongLong();
    lblSummary->showReply(facts, maxPoints);
    // Fetch all is offered for a reply not opened from a file, with pages at 0, that holds exactly
    // MaxPoints messages. For example, MaxPoints 100 with 100 messages offers it; 99 messages does
    // not.
    fetchAll_->offer(!facts.opened && facts.pages == 0 && maxPoints > 0 && facts.messages == maxPoints);
}

void TForm7::requestFetchProgress(const FetchProgress& progress) {
    fetchAll_->showProgress(progress);
}

void TForm7::requestAppendReply(std::shared_ptr<const LogBlock> lines) {
    edLog->appendBlock(std::move(lines));
}

void TForm7::requestUpdateMap(std::shared_ptr<PreparedMap> map) {
    // Without a prepared map, the map is built from the table the view holds.
    if (!map)
        return UpdateMap(sg->table());
    tripsPage->showReport(map->trips);
    WebGMaps1->takeMap(std::move(map));
    chartPage->SetTable(sg->tableModel()->sharedTable());
}

void TForm7::requestFinished(const RequestOutcome& outcome) {
    logic_.setOpenedFile(outcome.openedFile);
    // The busy state ends before the page switch, so the inputs are usable again when the page
    // changes.
    setBusy(false);
    // Back to the Download's page, unless the user went elsewhere or a red line waits on the JSON page.
    if (outcome.ok && outcome.replyIsJson && outcome.passwordError.isEmpty() && PageControl1->currentIndex() == 0)
        PageControl1->setCurrentIndex(std::max(pageAtDownload_, 0));
    // pageAtDownload_ goes back to -1, so a later request that did not come from downloadRequest
    // stays on page 0 through the std::max above.
    pageAtDownload_ = -1;
    emit RequestEnded();
}

// ---- Table, export and clipboard --------------------------------------------------------------

const LogTable& TForm7::table() const {
    return sg->table();
}

QString TForm7::GetTSFText() const {
    return sg->table().GetTSFText();
}

ExportAsButton& TForm7::exportAs() {
    return exports_->exportAs();
}

void TForm7::setClipboardNotice(TfrmSplash1* notice) {
    exports_->setClipboardNotice(notice);
}

void TForm7::setSaveDialog(SaveDialogFn dialog) {
    exports_->setSaveDialog(std::move(dialog));
}

// The exports and copies run on a worker thread with their progress and Cancel beside the pages.
void TForm7::btnExportJsonClick() {
    exports_->exportJson(sdJson);
}

void TForm7::btnExportTSFClick() {
    exports_->exportTsf(sdTSF);
}

void TForm7::btnClpBrdJSONClick() {
    exports_->copyJson();
}

void TForm7::btnClpBrdTSFClick() {
    exports_->copyTsf();
}

// ---- Downlink console -------------------------------------------------------------------------

void TForm7::edPayloadKeyPress(QObject*, QChar& Key) {
    // filterPayloadKey may return a null character, which the console's key filter treats as
    // swallowing the key.
    Key = filterPayloadKey(Key);
}

void TForm7::btnSendDownlinkClick() {
    SendJSON(sendDownlinkQuery(edCompany->text(), edDevEUI->text(), edPayload->text(), providerText()),
             edServer->text());
}

void TForm7::btnGetDLInfoClick() {
    SendJSON(downlinkStatusQuery(edCompany->text(), edDevEUI->text()), edServer->text());
}

void TForm7::btnSendRawClick() {
    // Sends the request address line last picked in the address list.
    SendJSONTest(TstURL, false);
}

void TForm7::btnSendSecureClick() {
    SendJSONTest(TstURL, true);
}

void TForm7::edCommandsSelectionChange() {
    // TstURL follows the line holding the cursor, so Send Raw and Send Secure use the line last
    // clicked or moved to.
    TstURL = edCommands->textCursor().block().text();
}
