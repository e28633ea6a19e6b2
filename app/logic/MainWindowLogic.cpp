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

int FindItemIgnoringCase(const QStringList& items, const QString& text) {
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

MainWindowLogic::MainWindowLogic(MainWindowView& view, SettingsSaver& settings, QString section)
    : view_(view), settings_(settings), ini_(settings.ini()), section_(std::move(section)) {}

QString MainWindowLogic::LoadString(const QString& name, const QString& def) const {
    return NamedSettings(section_, &ini_).LoadRegString(name, def, false);
}

void MainWindowLogic::SaveString(const QString& name, const QString& val) {
    settings_.save([&](IniFile& ini) { NamedSettings(section_, &ini).SaveRegString(name, val, false); });
}

void MainWindowLogic::SaveDouble(const QString& name, double val) {
    settings_.save([&](IniFile& ini) { NamedSettings(section_, &ini).SaveRegDouble(name, val, false); });
}

QString MainWindowLogic::CommandsPath() const {
    // The data folder sits beside the settings file in use.
    return DataPath() + cCommandsFileName;
}

void MainWindowLogic::StartDefaults() {
    const DateTime now = Clock::instance().localNow();
    dtStart_ = DefaultStart(now);
    dtEnd_ = DefaultEnd(now);
    showTimeWindow();
    PwdKey_.clear();
    view_.SelectProtocol(FindItemIgnoringCase(view_.ProtocolItems(), QStringLiteral("HTTPS")));
    view_.SetPasswordText(QString());
    view_.SetPasswordTekoText(QString());
    view_.ShowProtocolInputs();
    ClearResponses();
    showConsoleForMachine();
}

void MainWindowLogic::Initialize() {
    NamedSettings settings(section_, &ini_);
    // Without a writable counter the buffer still opens, with the handle the stored counter gives.
    if (!settings_.save([this](IniFile& ini) { h_ = MsgBufOpen(QString(), ini); }))
        h_ = msgBufOpenUnsaved(QString(), ini_);

    const DateTime now = Clock::instance().localNow();
    dtStart_ = settings.LoadRegDouble(QStringLiteral("dtStart"), DefaultStart(now), false);
    SaveDouble(QStringLiteral("dtStart"), dtStart_);
    dtEnd_ = settings.LoadRegDouble(QStringLiteral("dtEnd"), DefaultEnd(now), false);
    untilNow_ = settings.LoadRegBool(kUntilNowKey, false, false);
    if (untilNow_)
        dtEnd_ = WholeSecond(now);
    SaveDouble(QStringLiteral("dtEnd"), dtEnd_);
    showTimeWindow();
    view_.ShowUntilNow(untilNow_);

    PwdKey_ = passwordKey();

    const QString protocol = settings.LoadRegString(QStringLiteral("Protocol"), QStringLiteral("HTTPS"), false);
    view_.SelectProtocol(FindItemIgnoringCase(view_.ProtocolItems(), protocol));

    CompanyChanged();

    slHdr_.setHdrText(settings.LoadRegString(QStringLiteral("Hdr"), QString(), false));
    hdrLoaded_ = true;

    ProtocolChanged();

    QStringList commands;
    if (ReadCommandsFile(CommandsPath(), commands))
        view_.SetCommands(commands);
    commandsLoaded_ = true;

    TestcodeInit();
}

void MainWindowLogic::StartFailed() {
    view_.ShowProtocolInputs();
    ClearResponses();
    showConsoleForMachine();
}

void MainWindowLogic::showTimeWindow() {
    view_.SetPickers(ToQDate(dtStart_), ToQTime(dtStart_), ToQDate(dtEnd_), ToQTime(dtEnd_));
}

// The console's check box only on a staff machine, the console only while it is checked.
void MainWindowLogic::showConsoleForMachine() {
    view_.SetExtraVisible(isStaffMachine());
    if (!view_.ExtraVisible())
        view_.SetExtraChecked(false);
    view_.SetConsoleVisible(view_.ExtraChecked());
}

void MainWindowLogic::TestcodeInit() {
    showConsoleForMachine();
    const QStringList providers = view_.ProviderItems();
    const QString provider =
        LoadString(QStringLiteral("Provider"), providers.isEmpty() ? QString() : providers.first());
    const int index = FindItemIgnoringCase(providers, provider);
    view_.SelectProvider(index >= 0 ? index : (providers.isEmpty() ? -1 : 0));
}

void MainWindowLogic::CompanyChanged() {
    const QString company = view_.CompanyText();
    // Emptied first: a stored password that cannot be read leaves neither the previous company's
    // password to sign with nor its reply held.
    view_.SetPasswordText(QString());
    view_.SetPasswordTekoText(QString());
    ClearResponses();
    const bool keyMade = !PwdKey_.isEmpty();
    view_.SetPasswordText(keyMade ? LoadPWD(ini_, passwordName(company), PwdKey_) : QString());
    view_.SetPasswordTekoText(keyMade ? LoadPWD(ini_, QStringLiteral("PwdTeko_") + company, PwdKey_) : QString());
    view_.SetUserTekoText(LoadString(QStringLiteral("UserTeko_") + company, QString()));
}

void MainWindowLogic::ProtocolChanged() {
    ClearResponses();
    SaveString(QStringLiteral("Protocol"), view_.ProtocolText());
    view_.ShowProtocolInputs();
}

void MainWindowLogic::StartChanged(const QDate& date, const QTime& time) {
    ClearResponses();
    dtStart_ = CombinePickers(date, time);
    SaveDouble(QStringLiteral("dtStart"), dtStart_);
}

void MainWindowLogic::EndChanged(const QDate& date, const QTime& time) {
    ClearResponses();
    dtEnd_ = CombinePickers(date, time);
    SaveDouble(QStringLiteral("dtEnd"), dtEnd_);
}

void MainWindowLogic::ApplyTimePreset(TimePreset preset) {
    ClearResponses();
    std::tie(dtStart_, dtEnd_) = PresetWindow(preset, Clock::instance().localNow());
    SaveDouble(QStringLiteral("dtStart"), dtStart_);
    SaveDouble(QStringLiteral("dtEnd"), dtEnd_);
    showTimeWindow();
}

void MainWindowLogic::setEndToNow() {
    dtEnd_ = WholeSecond(Clock::instance().localNow());
    SaveDouble(QStringLiteral("dtEnd"), dtEnd_);
    showTimeWindow();
}

void MainWindowLogic::SetUntilNow(bool on) {
    ClearResponses();
    untilNow_ = on;
    settings_.save([&](IniFile& ini) { NamedSettings(section_, &ini).SaveRegBool(kUntilNowKey, on, false); });
    if (on)
        setEndToNow();
    view_.ShowUntilNow(on);
}

void MainWindowLogic::PrepareDownload() {
    if (untilNow_)
        setEndToNow();
}

void MainWindowLogic::ExtraClicked() {
    view_.SetConsoleVisible(view_.ExtraChecked());
}

void MainWindowLogic::ProviderChanged() {
    SaveString(QStringLiteral("Provider"), view_.ProviderText());
}

void MainWindowLogic::ClearResponses() {
    SetJsonResp(ReplyText());
    view_.ClearTable();
    view_.ClearLog();
    view_.ClearMap();
    if (!openedFile_.isEmpty()) {
        openedFile_.clear();
        view_.ShowOpenedFile(QString());
    }
}

void MainWindowLogic::SetOpenedFile(const QString& path) {
    if (FJsonResp.isEmpty() || path == openedFile_)
        return;
    openedFile_ = path;
    view_.ShowOpenedFile(path);
}

void MainWindowLogic::SetJsonResp(const ReplyText& Value) {
    FJsonResp = Value;
    view_.SetExportEnabled(!Value.isEmpty());
}

void MainWindowLogic::DrainMessages() {
    TQVMessageRec rec;
    while (MsgBufRead(h_, rec))
        view_.AppendBufferedMessage(rec.Msg, rec.Color);
}

// A list that a failed start never read is not written back, so the stored one is not lost.
QStringList MainWindowLogic::CloseQuery() {
    QStringList errors;
    if (commandsLoaded_) {
        try {
            WriteCommandsFile(CommandsPath(), view_.Commands());
        } catch (const Exception& e) {
            errors << e.message();
        }
    }
    if (hdrLoaded_)
        SaveString(QStringLiteral("Hdr"), slHdr_.toHdrText());
    return errors;
}
