#pragma once

#include "KavuConstants.h"

#include <QString>
#include <vector>

// An init action and the label that the start-up trace shows for it.
struct TInitRec {
    TObjProc Init;
    QString Name;
};

// The process-wide lists of scheduled actions that the main window runs: every 50 ms, every second,
// when the event queue has become empty, at the close, and once at start (init actions).
// Every entry is guarded: an Exception it raises is shown in a box with the list's text, and the
// runner goes on with the next entry. Errors of other kinds pass on to the caller.
class TActionList {
public:
    void InsertOnMaint50(TObjProc aOnMaint50, const QString& aName);
    void InsertOnMaint1000(TObjProc aOnMaint1000, const QString& aName);
    void InsertOnIdle(TObjProc aOnIdle, const QString& aName);
    void InsertOnClose(TObjProc aOnClose, const QString& aName);
    void InsertOnInit(TObjProc aOnInit, const QString& aName);

    // Insertion order; each pass runs the entries present when it starts.
    void ExecOnMaint50Arr();
    void ExecOnMaint1000Arr();
    // The pending init actions first, then the idle entries.
    void ExecOnIdleArr();
    // From the last inserted to the first.
    void ExecOnCloseArr();
    // Runs every pending init action exactly once, including those inserted while running, and
    // empties the list. Each run is traced with its name.
    void ExecOnInitArr();

    std::size_t initCount() const { return OnInitArr.size(); }

private:
    std::vector<TObjProc> OnMaint50Arr;
    std::vector<TObjProc> OnMaint1000Arr;
    std::vector<TObjProc> OnIdleArr;
    std::vector<TObjProc> OnCloseArr;
    std::vector<TInitRec> OnInitArr;
};

// The one process-wide list, created when the forms module starts (or on first use) and freed when
// it stops.
TActionList& ActionList();
void createActionList();
void freeActionList();

// Texts of the guarded runners; the error message follows.
inline const QString cUnhandledOnMaint50 = QStringLiteral("Unhandled exception in OnMaint50\r\n");
inline const QString cUnhandledOnMaint1000 = QStringLiteral("Unhandled exception in OnMaint1000\r\n");
inline const QString cUnhandledOnIdle = QStringLiteral("Unhandled exception in OnIdle\r\n");
inline const QString cUnhandledOnClose = QStringLiteral("Unhandled exception in OnClose\r\n");
inline const QString cUnhandledOnInit = QStringLiteral("Unhandled exception in OnInit()\r\n");
