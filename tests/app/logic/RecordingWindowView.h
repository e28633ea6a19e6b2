#pragma once

#include "MainWindowLogic.h"

#include <QDateTime>
#include <vector>

// The main window without widgets: it keeps what the logic sets and answers from it, as the
// window's controls would, and counts the clears of the three result views.
class RecordingWindowView : public MainWindowView {
public:
    // What the user has in the inputs; tests set these directly.
    QString company;
    QString password;
    QString passwordTeko;
    QString userTeko;
    QStringList protocolItems{QStringLiteral("HTTPS"), QStringLiteral("Develop")};
    int protocolIndex = -1;
    QStringList providerItems{QStringLiteral("ThingparkKPN"), QStringLiteral("Sigfox")};
    int providerIndex = -1;
    QStringList commands;
    bool extraVisible = true; // as the check box is designed
    bool extraChecked = false;
    bool consoleVisible = false;

    // What the logic made of it.
    QDateTime pickerStart;
    QDateTime pickerEnd;
    bool untilNowShown = false;
    bool exportEnabled = false;
    int protocolInputsShown = 0;
    int tableClears = 0;
    int logClears = 0;
    int mapClears = 0;
    QString openedFile; // as the title shows it
    struct Line {
        QString text;
        TColor color;
    };
    std::vector<Line> log;

    void resetClears() { tableClears = logClears = mapClears = 0; }
    // Table, log pane and map each emptied exactly once since resetClears().
    bool resultViewsClearedOnce() const { return tableClears == 1 && logClears == 1 && mapClears == 1; }
    bool resultViewsUntouched() const { return tableClears == 0 && logClears == 0 && mapClears == 0; }

    QString companyText() const override { return company; }
    void setPasswordText(const QString& text) override { password = text; }
    void setPasswordTekoText(const QString& text) override { passwordTeko = text; }
    void setUserTekoText(const QString& text) override { userTeko = text; }

    QStringList ProtocolItems() const override { return protocolItems; }
    void selectProtocol(int index) override { protocolIndex = index; }
    QString protocolText() const override { return itemText(protocolItems, protocolIndex); }
    void showProtocolInputs() override { ++protocolInputsShown; }

    void setPickers(const QDate& startDate, const QTime& startTime, const QDate& endDate,
                    const QTime& endTime) override {
        pickerStart = QDateTime(startDate, startTime);
        pickerEnd = QDateTime(endDate, endTime);
    }

    void showUntilNow(bool on) override { untilNowShown = on; }

    void setExportEnabled(bool enabled) override { exportEnabled = enabled; }
    void clearTable() override { ++tableClears; }
    void clearLog() override {
        ++logClears;
        log.clear();
    }
    void ClearMap() override { ++mapClears; }
    void showOpenedFile(const QString& path) override { openedFile = path; }
    void appendBufferedMessage(const QString& text, TColor color) override { log.push_back({text, color}); }

    QStringList Commands() const override { return commands; }
    void setCommands(const QStringList& lines) override { commands = lines; }

    void setExtraVisible(bool visible) override { extraVisible = visible; }
    bool ExtraVisible() const override { return extraVisible; }
    bool ExtraChecked() const override { return extraChecked; }
    void setExtraChecked(bool checked) override { extraChecked = checked; }
    void setConsoleVisible(bool visible) override { consoleVisible = visible; }
    QStringList ProviderItems() const override { return providerItems; }
    void selectProvider(int index) override { providerIndex = index; }
    QString providerText() const override { return itemText(providerItems, providerIndex); }

private:
    static QString itemText(const QStringList& items, int index) {
        return index >= 0 && index < items.size() ? items[index] : QString();
    }
};
