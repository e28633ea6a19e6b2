/*
 * Holds the main window's query state without widgets, reaching the window only through
 * MainWindowView and keeping each change in section_ of the settings file through the
 * SettingsSaver. Initialize loads the time window, key, protocol, company, column list and
 * commands, setting hdrLoaded_ and commandsLoaded_ as it passes those steps, and CloseQuery writes
 * back only what those flags mark as read. Most input handlers begin with ClearResponses, so a
 * change of the query drops the held reply together with the table, log and map.
 */
#include "MainWindowLogic.h"

#include "Clock.h"
#include "CommandsFile.h"
#include "Conversions.h"
#include "Environment.h"
#include "IniFile.h"
#include "MsgBuffer.h"
#include "PasswordStore.h"
#include "SettingsSaver.h"
#include "TimeWindow.h"

#include <QDir>
#include <tuple>

const QString kUntilNowKey = QStringLiteral("UntilNow");

// Returns the first case-insensitive match, so items differing only in case resolve to the lower
// index; a -1 passed on to selectProtocol means no item selected.
int findItemIgnoringCase(const QStringList& items, const QString& text) {
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

MainWindowLogic::MainWindowLogic(MainWindowView& view, SettingsSaver& settings, QString section)
    : view_(view), settings_(settings), ini_(settings.ini()), section_(std::move(section)) {}

QString MainWindowLogic::loadString(const QString& name, const QString& def) const {
    return NamedSettings(section_, &ini_).LoadRegString(name, def, false);
}

void MainWindowLogic::saveString(const QString& name, const QString& val) {
    // Writes go through the saver, which passes the file to the lambda; the result of save is not
    // checked here.
    settings_.save([&](IniFile& ini) { NamedSettings(section_, &ini).SaveRegString(name, val, false); });
}

void MainWindowLogic::saveDouble(const QString& name, double val) {
    settings_.save([&](IniFile& ini) { NamedSettings(section_, &ini).SaveRegDouble(name, val, false); });
}

QString MainWindowLogic::commandsPath() const {
    // The data folder sits beside the settings file in use.
    return DataPath() + cCommandsFileName;
}

void MainWindowLogic::startDefaults() {
    // One clock reading gives both ends: with now = 45000.6 the start is 44990.0 and the end 45000
    // plus 86399/86400 days, 23:59:59.
    const DateTime now = Clock::instance().localNow();
    dtStart_ = defaultStart(now);
    dtEnd_ = defaultEnd(now);
    showTimeWindow();
    // With the key cleared, a companyChanged before Initialize remakes it leaves both passwords
    // empty.
    PwdKey_.clear();
    view_.selectProtocol(findItemIgnoringCase(view_.ProtocolItems(), QStringLiteral("HTTPS")));
    view_.setPasswordText(QString());
    view_.setPasswordTekoText(QString());
    view_.showProtocolInputs();
    ClearResponses();
    showConsoleForMachine();
}

void MainWindowLogic::Initialize() {
    NamedSettings settings(section_, &ini_);
    // Without a writable counter the buffer still opens, with the handle the stored counter gives.
    if (!settings_.save([this](IniFile& ini) { h_ = MsgBufOpen(QString(), ini); }))
        h_ = msgBufOpenUnsaved(QString(), ini_);

    const DateTime now = Clock::instance().localNow();
    dtStart_ = settings.LoadRegDouble(QStringLiteral("dtStart"), defaultStart(now), false);
    // Written back at once, so a first run stores the default start.
    saveDouble(QStringLiteral("dtStart"), dtStart_);
    dtEnd_ = settings.LoadRegDouble(QStringLiteral("dtEnd"), defaultEnd(now), false);
    untilNow_ = settings.LoadRegBool(kUntilNowKey, false, false);
    // While Until now is on, the stored end is dropped for the current second.
    if (untilNow_)
        dtEnd_ = wholeSecond(now);
    saveDouble(QStringLiteral("dtEnd"), dtEnd_);
    showTimeWindow();
    view_.showUntilNow(untilNow_);

    // The key must exist before companyChanged below, which decrypts only when PwdKey_ is
    // non-empty.
    PwdKey_ = passwordKey();

    const QString protocol = settings.LoadRegString(QStringLiteral("Protocol"), QStringLiteral("HTTPS"), false);
    view_.selectProtocol(findItemIgnoringCase(view_.ProtocolItems(), protocol));

    companyChanged();

    slHdr_.setHdrText(settings.LoadRegString(QStringLiteral("Hdr"), QString(), false));
    // Set only after the stored Hdr is read, so a start that fails earlier never lets CloseQuery
    // overwrite it.
    hdrLoaded_ = true;

    protocolChanged();

    QStringList commands;
    if (readCommandsFile(commandsPath(), commands))
        view_.setCommands(commands);
    // Set even when the file could not be read, so CloseQuery then writes whatever list the view
    // holds.
    commandsLoaded_ = true;

    TestcodeInit();
}

void MainWindowLogic::startFailed() {
    view_.showProtocolInputs();
    ClearResponses();
    showConsoleForMachine();
}

void MainWindowLogic::showTimeWindow() {
    view_.setPickers(toQDate(dtStart_), toQTime(dtStart_), toQDate(dtEnd_), toQTime(dtEnd_));
}

// The console's check box only on a staff machine, the console only while it is checked.
void MainWindowLogic::showConsoleForMachine() {
    view_.setExtraVisible(isStaffMachine());
    // Unchecking a hidden box keeps a restored check from showing the console where the box is not
    // offered.
    if (!view_.ExtraVisible())
        view_.setExtraChecked(false);
    view_.setConsoleVisible(view_.ExtraChecked());
}

void MainWindowLogic::TestcodeInit() {
    showConsoleForMachine();
    const QStringList providers = view_.ProviderItems();
    const QString provider =
        loadString(QStringLiteral("Provider"), providers.isEmpty() ? QString() : providers.first());
    const int index = findItemIgnoringCase(providers, provider);
    // A stored provider missing from the list falls back to the first item; an empty list selects
    // -1.
    view_.selectProvider(index >= 0 ? index : (providers.isEmpty() ? -1 : 0));
}

void MainWindowLogic::companyChanged() {
    const QString company = view_.companyText();
    // Emptied first: a stored password that cannot be read leaves neither the previous company's
    // password to sign with nor its reply held.
    view_.setPasswordText(QString());
    view_.setPasswordTekoText(QString());
    ClearResponses();
    const bool keyMade = !PwdKey_.isEmpty();
    view_.setPasswordText(keyMade ? LoadPWD(ini_, passwordName(company), PwdKey_) : QString());
    view_.setPasswordTekoText(keyMade ? LoadPWD(ini_, QStringLiteral("PwdTeko_") + company, PwdKey_) : QString());
    view_.setUserTekoText(loadString(QStringLiteral("UserTeko_") + company, QString()));
}

void MainWindowLogic::protocolChanged() {
    ClearResponses();
    // Since Initialize calls this, the selected protocol is also written back at each start.
    saveString(QStringLiteral("Protocol"), view_.protocolText());
    view_.showProtocolInputs();
}

void MainWindowLogic::startChanged(const QDate& date, const QTime& time) {
    ClearResponses();
    dtStart_ = combinePickers(date, time);
    saveDouble(QStringLiteral("dtStart"), dtStart_);
}

void MainWindowLogic::endChanged(const QDate& date, const QTime& time) {
    ClearResponses();
    dtEnd_ = combinePickers(date, time);
    saveDouble(QStringLiteral("dtEnd"), dtEnd_);
}

void MainWindowLogic::applyTimePreset(TimePreset preset) {
    ClearResponses();
    // Both ends come from one clock reading, e.g. Last7Days with now = 45000.5 gives 44993.5 to
    // 45000.5.
    std::tie(dtStart_, dtEnd_) = presetWindow(preset, Clock::instance().localNow());
    saveDouble(QStringLiteral("dtStart"), dtStart_);
    saveDouble(QStringLiteral("dtEnd"), dtEnd_);
    showTimeWindow();
}

void MainWindowLogic::setEndToNow() {
    dtEnd_ = wholeSecond(Clock::instance().localNow());
    saveDouble(QStringLiteral("dtEnd"), dtEnd_);
    showTimeWindow();
}

void MainWindowLogic::setUntilNow(bool on) {
    ClearResponses();
    untilNow_ = on;
    settings_.save([&](IniFile& ini) { NamedSettings(section_, &ini).SaveRegBool(kUntilNowKey, on, false); });
    if (on)
        setEndToNow();
    view_.showUntilNow(on);
}

void MainWindowLogic::prepareDownload() {
    if (untilNow_)
        setEndToNow();
}

void MainWindowLogic::extraClicked() {
    view_.setConsoleVisible(view_.ExtraChecked());
}

void MainWindowLogic::providerChanged() {
    saveString(QStringLiteral("Provider"), view_.providerText());
}

void MainWindowLogic::ClearResponses() {
    // Emptying the reply through SetJsonResp also disables export.
    SetJsonResp(ReplyText());
    view_.clearTable();
    view_.clearLog();
    view_.ClearMap();
    if (!openedFile_.isEmpty()) {
        openedFile_.clear();
        view_.showOpenedFile(QString());
    }
}

void MainWindowLogic::setOpenedFile(const QString& path) {
    // So SetJsonResp must come first; repeating the current path does nothing.
    if (FJsonResp.isEmpty() || path == openedFile_)
        return;
    openedFile_ = path;
    view_.showOpenedFile(path);
}

void MainWindowLogic::SetJsonResp(const ReplyText& Value) {
    FJsonResp = Value;
    view_.setExportEnabled(!Value.isEmpty());
}

void MainWindowLogic::drainMessages() {
    TQVMessageRec rec;
    // Reads until MsgBufRead reports no record; h_ is the handle Initialize opened, 0 before it.
    while (MsgBufRead(h_, rec))
        view_.appendBufferedMessage(rec.Msg, rec.Color);
}

// A list that a failed start never read is not written back, so the stored one is not lost.
QStringList MainWindowLogic::CloseQuery() {
    QStringList errors;
    if (commandsLoaded_) {
        // Errors are caught so the column list below is still saved and the close goes on.
        try {
            writeCommandsFile(commandsPath(), view_.Commands());
        } catch (const Exception& e) {
            errors << e.message();
        }
    }
    if (hdrLoaded_)
        saveString(QStringLiteral("Hdr"), slHdr_.toHdrText());
    return errors;
}
