#pragma once

#include "IniFile.h"
#include "KavuConstants.h"
#include "SettingsSaver.h"

#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class QTimer;

// The base of every application window. It gives its windows the process-wide formats, the dark
// look and the version caption (first window), a one-time Initialize at the main window's first
// show that restores the window from the settings file and applies the tag colours, the 50 ms and
// 1000 ms maintenance timers and the idle hook with their action lists, the close step, and saving
// the window's state when it is destroyed.
//
// The first base window created becomes the main window. A derived window's destructor must call
// beforeDestruction() first, so that SaveIni still sees the whole window.
class TKAVUForm : public QWidget {
    Q_OBJECT
public:
    // name: the window's object name, which is also its section in the settings file.
    explicit TKAVUForm(const QString& name, QWidget* parent = nullptr);
    ~TKAVUForm() override;

    // The one-time start of the window: LoadIni, SetColors, then FormRunning. Descendants override
    // it and call the base first.
    virtual void Initialize();
    // A hook for descendants that set their captions in code; the base window never calls it.
    virtual void SetLabels() {}
    // Called at the end of every close query.
    virtual void OnClose() {}
    virtual void LoadIni();
    virtual void SaveIni();
    virtual bool LoadRegBool(const QString& name, bool def, bool AppGlobal);
    virtual void SaveRegBool(const QString& name, bool val, bool AppGlobal);

    QString LoadRegString(const QString& name, const QString& def, bool AppGlobal);
    int LoadRegInteger(const QString& name, int def, bool AppGlobal);
    double LoadRegDouble(const QString& name, double def, bool AppGlobal);
    void SaveRegString(const QString& name, const QString& val, bool AppGlobal);
    void SaveRegInteger(const QString& name, int val, bool AppGlobal);
    void SaveRegDouble(const QString& name, double val, bool AppGlobal);

    void SetColors();

    // This window's own actions; the name is accepted and not kept. They run only on the main
    // window, before the global lists, and are not guarded: a failure ends that pass.
    void InsertOnIdle(TObjProc aOnIdle, const QString& aName);
    void InsertOnMaint50(TObjProc aOnMaint50, const QString& aName);
    void InsertOnMaint1000(TObjProc aOnMaint1000, const QString& aName);
    // Assigning appends; it never replaces an earlier entry.
    void setOnIdle(TObjProc action) { InsertOnIdle(std::move(action), Subkey_); }
    void setOnMaint50(TObjProc action) { InsertOnMaint50(std::move(action), Subkey_); }
    void setOnMaint1000(TObjProc action) { InsertOnMaint1000(std::move(action), Subkey_); }

    // The passes that the timers and the idle hook run (public so they can be driven directly).
    void MyOnIdle();
    void MyOnTmr50();
    void MyOnTmr1000();

    const QString& Subkey() const { return Subkey_; }
    QTimer* Tmr50() const { return Tmr50_; }
    QTimer* Tmr1000() const { return Tmr1000_; }
    bool idleHooked() const { return idleHooked_; }

    bool FormRunning = false;
    QString Versionname;

    // The main window: the first base window created that is still alive.
    static TKAVUForm* MainForm();
    // The settings file that windows use (AppIni()).
    static IniFile& ini();
    // The window's writes to that file: the first one that fails is shown once (at the start, in the
    // "Error in initialize" box) and the file is then left as it is for the rest of the run.
    SettingsSaver& settings() { return settings_; }

    // The text of the "Error in initialize" box: the error, with the settings file named when the
    // error does not name it, and the failure that stopped the settings from being saved. Empty when
    // there is neither.
    static QString initializeErrorText(const QString& error, const QString& notSaved, const QString& settingsFile);

protected:
    // The window's close-query handler; it may set CanClose to false.
    virtual void FormCloseQuery(bool& CanClose);
    // Runs the destruction steps (trace, SaveIni) once; derived destructors call it first.
    void beforeDestruction();

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void firstShow();
    void restoreSize();
    void reportSettingsFailure(const QString& message);
    void runPass(bool& running, const std::vector<TObjProc>& own, void (*shared)());

    QTimer* Tmr1000_ = nullptr;
    QTimer* Tmr50_ = nullptr;
    bool idleHooked_ = false;
    std::vector<TObjProc> OnMaint50Arr;
    std::vector<TObjProc> OnMaint1000Arr;
    std::vector<TObjProc> OnIdleArr;
    QString Subkey_;
    SettingsSaver settings_{ini()};
    bool recolorPending_ = false;
    bool destroyed_ = false;
    bool inIdle_ = false;
    bool inTmr50_ = false;
    bool inTmr1000_ = false;
    // Where the frame was when the window last closed; SaveIni stores it while the window is hidden.
    std::optional<QPoint> closedAt_;
    // The size LoadIni read; the window takes it again once its start has shown or hidden parts.
    QSize restoredSize_;
};
