#include "MainWindowLogic.h"

#include "Clock.h"
#include "CommandsFile.h"
#include "Conversions.h"
#include "Environment.h"
#include "IniFile.h"
#include "MsgBuffer.h"
#include "PasswordStore.h"
#include "TimeWindow.h"

#include <QDir>

int FindItemIgnoringCase(const QStringList& items, const QString& text) {
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

MainWindowLogic::MainWindowLogic(MainWindowView& view, IniFile& ini, QString section)
    : view_(view), ini_(ini), section_(std::move(section)) {}

QString MainWindowLogic::LoadString(const QString& name, const QString& def) const {
    return NamedSettings(section_, &ini_).LoadRegString(name, def, false);
}

void MainWindowLogic::SaveString(const QString& name, const QString& val) {
    NamedSettings(section_, &ini_).SaveRegString(name, val, false);
}

QString MainWindowLogic::CommandsPath() const {
    // The data folder sits beside the settings file in use.
    return DataPath() + cCommandsFileName;
}

void MainWindowLogic::Initialize() {
    NamedSettings settings(section_, &ini_);
    h = MsgBufOpen(QString(), ini_);

    const TDateTime now = Clock::instance().localNow();
    dtStart = settings.LoadRegDouble(QStringLiteral("dtStart"), DefaultStart(now), false);
    settings.SaveRegDouble(QStringLiteral("dtStart"), dtStart, false);
    dtEnd = settings.LoadRegDouble(QStringLiteral("dtEnd"), DefaultEnd(now), false);
    settings.SaveRegDouble(QStringLiteral("dtEnd"), dtEnd, false);
    view_.SetPickers(ToQDate(dtStart), ToQTime(dtStart), ToQDate(dtEnd), ToQTime(dtEnd));

    PwdKey = PasswordKey();

    const QString protocol = settings.LoadRegString(QStringLiteral("Protocol"), QStringLiteral("HTTPS"), false);
    view_.SelectProtocol(FindItemIgnoringCase(view_.ProtocolItems(), protocol));

    CompanyChanged();

    slHdr.SetHdrText(settings.LoadRegString(QStringLiteral("Hdr"), QString(), false));
    hdrLoaded_ = true;

    ProtocolChanged();

    QStringList commands;
    if (ReadCommandsFile(CommandsPath(), commands))
        view_.SetCommands(commands);
    commandsLoaded_ = true;

    TestcodeInit();
}

void MainWindowLogic::TestcodeInit() {
    view_.SetExtraVisible(IsStaffMachine());
    if (!view_.ExtraVisible())
        view_.SetExtraChecked(false);
    view_.SetConsoleVisible(view_.ExtraChecked());
    const QStringList providers = view_.ProviderItems();
    const QString provider =
        LoadString(QStringLiteral("Provider"), providers.isEmpty() ? QString() : providers.first());
    const int index = FindItemIgnoringCase(providers, provider);
    view_.SelectProvider(index >= 0 ? index : (providers.isEmpty() ? -1 : 0));
}

void MainWindowLogic::CompanyChanged() {
    const QString company = view_.CompanyText();
    view_.SetPasswordText(LoadPWD(ini_, PasswordName(company), PwdKey));
    view_.SetPasswordTekoText(LoadPWD(ini_, QStringLiteral("PwdTeko_") + company, PwdKey));
    view_.SetUserTekoText(LoadString(QStringLiteral("UserTeko_") + company, QString()));
    ClearResponses();
}

void MainWindowLogic::ProtocolChanged() {
    ClearResponses();
    SaveString(QStringLiteral("Protocol"), view_.ProtocolText());
    view_.ShowProtocolInputs();
}

void MainWindowLogic::StartChanged(const QDate& date, const QTime& time) {
    ClearResponses();
    dtStart = CombinePickers(date, time);
    NamedSettings(section_, &ini_).SaveRegDouble(QStringLiteral("dtStart"), dtStart, false);
}

void MainWindowLogic::EndChanged(const QDate& date, const QTime& time) {
    ClearResponses();
    dtEnd = CombinePickers(date, time);
    NamedSettings(section_, &ini_).SaveRegDouble(QStringLiteral("dtEnd"), dtEnd, false);
}

void MainWindowLogic::ExtraClicked() {
    view_.SetConsoleVisible(view_.ExtraChecked());
}

void MainWindowLogic::ProviderChanged() {
    SaveString(QStringLiteral("Provider"), view_.ProviderText());
}

void MainWindowLogic::ClearResponses() {
    SetJsonResp(QString());
    view_.ClearTable();
    view_.ClearLog();
    view_.ClearMap();
}

void MainWindowLogic::SetJsonResp(const QString& Value) {
    FJsonResp = Value;
    view_.SetExportEnabled(!Value.isEmpty());
}

void MainWindowLogic::DrainMessages() {
    TQVMessageRec rec;
    while (MsgBufRead(h, rec))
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
    if (hdrLoaded_) {
        try {
            SaveString(QStringLiteral("Hdr"), slHdr.ToHdrText());
        } catch (const Exception& e) {
            errors << e.message();
        }
    }
    return errors;
}
