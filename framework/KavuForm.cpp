#include "KavuForm.h"

#include "ActionList.h"
#include "Conversions.h"
#include "DebugTrace.h"
#include "MessageBoxes.h"
#include "Styles.h"
#include "VersionInfo.h"
#include "WidgetIni.h"

#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QEvent>
#include <QLayout>
#include <QThread>
#include <QTimer>
#include <algorithm>

namespace {
// The base windows alive, in creation order; the first one is the main window.
std::vector<TKAVUForm*>& liveForms() {
    static std::vector<TKAVUForm*> forms;
    return forms;
}

TKAVUForm* mainForm = nullptr;
bool firstinitialized = false;

void setProcessFormats() {
    FormatSettings& fs = processFormats();
    fs.DateSeparator = QLatin1Char('/');
    fs.ShortDateFormat = QStringLiteral("DD/MM/YYYY");
    fs.TimeSeparator = QLatin1Char(':');
    fs.LongTimeFormat = QStringLiteral("hh:mm:ss");
    fs.DecimalSeparator = QLatin1Char('.');
}
} // namespace

TKAVUForm::TKAVUForm(const QString& name, QWidget* parent) : QWidget(parent), Subkey_(name) {
    setObjectName(name);
    dbgLog(QStringLiteral("FormCreate ") + name + QStringLiteral("\r\n"));
    FormRunning = false;
    setProcessFormats();
    liveForms().push_back(this);
    if (!mainForm) {
        mainForm = this;
        patchstyles(cOnyxBlue);
        recolorPending_ = true; // the edits exist once the window's own constructor has run
        firstinitialized = false;
        Versionname = TVersionInfo().FileVersion();
        setWindowTitle(applicationTitle() + QStringLiteral(" (V %1)").arg(Versionname));
    }
    setControlColor(this, clTag1);
    settings_.setReporter([this](const QString& message) { reportSettingsFailure(message); });
}

TKAVUForm::~TKAVUForm() {
    beforeDestruction();
    auto& forms = liveForms();
    forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
    if (mainForm == this) {
        mainForm = nullptr;
        firstinitialized = false;
    }
    dbgLog(QStringLiteral("   OK \r\n"));
}

void TKAVUForm::beforeDestruction() {
    if (destroyed_)
        return;
    destroyed_ = true;
    if (Tmr50_)
        Tmr50_->stop();
    if (Tmr1000_)
        Tmr1000_->stop();
    if (idleHooked_) {
        if (auto* dispatcher = QAbstractEventDispatcher::instance(thread()))
            disconnect(dispatcher, nullptr, this, nullptr);
        idleHooked_ = false;
    }
    dbgLog(QStringLiteral("\r\nFormDestroy ") + objectName());
    // The window goes in any case: a failure to store its state is shown once, and the program
    // ends in order. Settings that could not be written before are not tried again.
    if (settings_.stopped())
        return;
    try {
        SaveIni();
    } catch (const ESaveIniReported& e) {
        settings_.stop(e.message(), true);
    } catch (const EIniFileError& e) {
        showMessageBox(QStringLiteral("fout"), QStringLiteral("fout in TKAVUForm.SaveIni: ") + e.message());
        settings_.stop(e.message(), true);
    } catch (const std::exception& e) {
        showMessageBox(QStringLiteral("fout"), QStringLiteral("fout in TKAVUForm.SaveIni: ") + errorMessage(e));
    }
}

QString TKAVUForm::initializeErrorText(const QString& error, const QString& notSaved, const QString& settingsFile) {
    QStringList parts;
    if (!error.isEmpty()) {
        parts << error;
        if (!error.contains(settingsFile))
            parts << QStringLiteral("Settings file: \"%1\"").arg(settingsFile);
    }
    if (!notSaved.isEmpty())
        parts << notSaved;
    return parts.join(QStringLiteral("\r\n"));
}

// A failure to save that comes after the start: shown once, on the GUI thread.
void TKAVUForm::reportSettingsFailure(const QString& message) {
    auto show = [message] { showMessageBox(applicationTitle(), message); };
    if (QThread::currentThread() == thread())
        show();
    else
        QMetaObject::invokeMethod(this, show, Qt::QueuedConnection);
}

TKAVUForm* TKAVUForm::MainForm() {
    return mainForm;
}

IniFile& TKAVUForm::ini() {
    return AppIni();
}

void TKAVUForm::Initialize() {
    LoadIni();
    SetColors();
    FormRunning = true;
}

void TKAVUForm::LoadIni() {
    ::LoadIni(this, ini(), Subkey_);
    // While the start has not yet hidden what it hides, the layout may hold the window wider than
    // the size it was left at.
    restoredSize_ = QSize(ini().readInteger(Subkey_, QStringLiteral("FormWidth"), width()),
                          ini().readInteger(Subkey_, QStringLiteral("FormHeight"), height()));
}

void TKAVUForm::SaveIni() {
    ::SaveIni(this, ini(), Subkey_, isVisible() ? std::nullopt : closedAt_);
}

bool TKAVUForm::LoadRegBool(const QString& name, bool def, bool AppGlobal) {
    return NamedSettings(Subkey_, &ini()).LoadRegBool(name, def, AppGlobal);
}

void TKAVUForm::SaveRegBool(const QString& name, bool val, bool AppGlobal) {
    NamedSettings(Subkey_, &ini()).SaveRegBool(name, val, AppGlobal);
}

QString TKAVUForm::LoadRegString(const QString& name, const QString& def, bool AppGlobal) {
    return NamedSettings(Subkey_, &ini()).LoadRegString(name, def, AppGlobal);
}

int TKAVUForm::LoadRegInteger(const QString& name, int def, bool AppGlobal) {
    return NamedSettings(Subkey_, &ini()).LoadRegInteger(name, def, AppGlobal);
}

double TKAVUForm::LoadRegDouble(const QString& name, double def, bool AppGlobal) {
    return NamedSettings(Subkey_, &ini()).LoadRegDouble(name, def, AppGlobal);
}

void TKAVUForm::SaveRegString(const QString& name, const QString& val, bool AppGlobal) {
    NamedSettings(Subkey_, &ini()).SaveRegString(name, val, AppGlobal);
}

void TKAVUForm::SaveRegInteger(const QString& name, int val, bool AppGlobal) {
    NamedSettings(Subkey_, &ini()).SaveRegInteger(name, val, AppGlobal);
}

void TKAVUForm::SaveRegDouble(const QString& name, double val, bool AppGlobal) {
    NamedSettings(Subkey_, &ini()).SaveRegDouble(name, val, AppGlobal);
}

void TKAVUForm::SetColors() {
    ::SetColors(this);
}

void TKAVUForm::InsertOnIdle(TObjProc aOnIdle, const QString&) {
    OnIdleArr.push_back(std::move(aOnIdle));
}

void TKAVUForm::InsertOnMaint50(TObjProc aOnMaint50, const QString&) {
    OnMaint50Arr.push_back(std::move(aOnMaint50));
}

void TKAVUForm::InsertOnMaint1000(TObjProc aOnMaint1000, const QString&) {
    OnMaint1000Arr.push_back(std::move(aOnMaint1000));
}

bool TKAVUForm::event(QEvent* event) {
    // Polish comes once, after the window's own constructor and before its first show: the edits
    // of the first window exist now and take the edit colours.
    if (event->type() == QEvent::Polish && recolorPending_) {
        recolorPending_ = false;
        try {
            recolorEdits(this);
        } catch (const std::exception&) {
        }
    }
    return QWidget::event(event);
}

void TKAVUForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (this == mainForm && !firstinitialized && !event->spontaneous())
        firstShow();
}

// The size read at the start, now that the window's parts are as the start left them: any size the
// window could be made is taken (a layout that still needs more keeps its minimum).
void TKAVUForm::restoreSize() {
    if (!restoredSize_.isValid() || size() == restoredSize_)
        return;
    if (layout())
        layout()->activate();
    resize(restoredSize_);
}

void TKAVUForm::firstShow() {
    firstinitialized = true;

    const std::vector<TKAVUForm*> others = liveForms();
    for (TKAVUForm* form : others) {
        if (form == this)
            continue;
        try {
            form->Initialize();
        } catch (const std::exception& e) {
            showMessageBox(QStringLiteral("Error in initialize"),
                           form->objectName() + QStringLiteral("\r\n") + errorMessage(e));
        }
    }
    // One box for the start: its error, and the settings file that could not be written if so.
    QString error;
    settings_.setReporter({});
    try {
        Initialize();
    } catch (const std::exception& e) {
        error = errorMessage(e);
    }
    restoreSize();
    const QString text = initializeErrorText(error, settings_.takeUnreported(), ini().fileName());
    settings_.setReporter([this](const QString& message) { reportSettingsFailure(message); });
    if (!text.isEmpty())
        showMessageBox(QStringLiteral("Error in initialize"), text);

    ActionList().ExecOnInitArr();

    Tmr1000_ = new QTimer(this);
    Tmr1000_->setObjectName(QStringLiteral("Tmr1000"));
    Tmr1000_->setInterval(1000);
    connect(Tmr1000_, &QTimer::timeout, this, &TKAVUForm::MyOnTmr1000);
    Tmr1000_->start();
    Tmr50_ = new QTimer(this);
    Tmr50_->setObjectName(QStringLiteral("Tmr50"));
    Tmr50_->setInterval(50);
    connect(Tmr50_, &QTimer::timeout, this, &TKAVUForm::MyOnTmr50);
    Tmr50_->start();

    // The dispatcher is about to wait for new events: the queue has become empty.
    if (auto* dispatcher = QAbstractEventDispatcher::instance(thread())) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TKAVUForm::MyOnIdle);
        idleHooked_ = true;
    }

    processFormats().ShortDateFormat = QStringLiteral("dd/mm/yyyy");
}

// One pass of a timer or of the idle hook: the form's own entries, then those of the shared list. A
// pass never nests in itself: a box shown by an action runs its own event loop, whose ticks and idle
// moments wait until the pass is over.
void TKAVUForm::runPass(bool& running, const std::vector<TObjProc>& own, void (*shared)()) {
    if (running)
        return;
    running = true;
    try {
        const std::size_t count = own.size();
        for (std::size_t i = 0; i < count; ++i) {
            const TObjProc action = own[i];
            if (action)
                action();
        }
        shared();
    } catch (const std::exception& e) {
        showApplicationError(e);
    }
    running = false;
}

void TKAVUForm::MyOnIdle() {
    runPass(inIdle_, OnIdleArr, [] { ActionList().ExecOnIdleArr(); });
}

void TKAVUForm::MyOnTmr50() {
    runPass(inTmr50_, OnMaint50Arr, [] { ActionList().ExecOnMaint50Arr(); });
}

void TKAVUForm::MyOnTmr1000() {
    runPass(inTmr1000_, OnMaint1000Arr, [] { ActionList().ExecOnMaint1000Arr(); });
}

void TKAVUForm::FormCloseQuery(bool&) {}

void TKAVUForm::closeEvent(QCloseEvent* event) {
    bool CanClose = true;
    try {
        FormCloseQuery(CanClose);
    } catch (const std::exception& e) {
        showApplicationError(e);
    }
    if (this == mainForm) {
        if (Tmr50_)
            Tmr50_->stop();
        if (Tmr1000_)
            Tmr1000_->stop();
        try {
            ActionList().ExecOnCloseArr();
        } catch (const std::exception& e) {
            showApplicationError(e);
        }
    }
    OnClose();
    // The main window closes whatever its handler answered; other windows honour the answer.
    event->setAccepted(this == mainForm || CanClose);
    if (event->isAccepted())
        closedAt_ = FramePosition(this); // still framed: the window hides after this
}
