/*
 * Keeps one process-wide TActionList behind a function-local static pointer. ActionList() makes
 * the list on first use, createActionList replaces it, and freeActionList drops it. The Insert
 * methods append to five vectors. Only init entries keep their name, which is used for tracing.
 * The maintenance and idle lists run forward, the close list runs backward, and the init list is
 * drained in batches until it stays empty.
 */
#include "ActionList.h"

#include "DebugTrace.h"
#include "Exceptions.h"
#include "MessageBoxes.h"

#include <memory>

namespace {
// The pointer is null until the list is first created and null again after freeActionList.
std::unique_ptr<TActionList>& globalList() {
    static std::unique_ptr<TActionList> list;
    return list;
}

// Runs one entry; an Exception becomes a box with the list's text and the message.
void runGuarded(const TObjProc& action, const QString& listText) {
    try {
        if (action)
            action();
    } catch (const Exception& e) {
        showMessageBox(applicationTitle(), listText + e.message());
    }
}

// Runs the entries present when the pass starts, in insertion order. An entry may append to the
// list while it runs, so every entry is copied out before it is called.
void runForward(const std::vector<TObjProc>& list, const QString& listText) {
    const std::size_t count = list.size();
    for (std::size_t i = 0; i < count; ++i) {
        const TObjProc action = list[i];
        runGuarded(action, listText);
    }
}
} // namespace

// The name is accepted and dropped; only InsertOnInit stores one.
void TActionList::InsertOnMaint50(TObjProc aOnMaint50, const QString&) {
    OnMaint50Arr.push_back(std::move(aOnMaint50));
}

void TActionList::InsertOnMaint1000(TObjProc aOnMaint1000, const QString&) {
    OnMaint1000Arr.push_back(std::move(aOnMaint1000));
}

void TActionList::InsertOnIdle(TObjProc aOnIdle, const QString&) {
    OnIdleArr.push_back(std::move(aOnIdle));
}

void TActionList::InsertOnClose(TObjProc aOnClose, const QString&) {
    OnCloseArr.push_back(std::move(aOnClose));
}

void TActionList::InsertOnInit(TObjProc aOnInit, const QString& aName) {
    OnInitArr.push_back(TInitRec{std::move(aOnInit), aName});
}

void TActionList::ExecOnMaint50Arr() {
    runForward(OnMaint50Arr, cUnhandledOnMaint50);
}

void TActionList::ExecOnMaint1000Arr() {
    runForward(OnMaint1000Arr, cUnhandledOnMaint1000);
}

void TActionList::ExecOnIdleArr() {
    // Init actions inserted after the start run at the next idle pass, ahead of the idle entries.
    ExecOnInitArr();
    runForward(OnIdleArr, cUnhandledOnIdle);
}

void TActionList::ExecOnCloseArr() {
    const std::size_t count = OnCloseArr.size();
    // Counting down to 1 and indexing i - 1 never goes below zero. Entries appended during the
    // pass sit past count and are skipped; with three entries, indices 2, 1 and 0 run.
    for (std::size_t i = count; i > 0; --i) {
        const TObjProc action = OnCloseArr[i - 1];
        runGuarded(action, cUnhandledOnClose);
    }
}

void TActionList::ExecOnInitArr() {
    while (!OnInitArr.empty()) {
        std::vector<TInitRec> batch;
        // The swap leaves OnInitArr empty, so inits inserted by a running init land in a fresh
        // vector and run as the next batch. For example, if A inserts B, the first batch is {A},
        // the second is {B}, and then the loop ends. No entry runs twice.
        batch.swap(OnInitArr);
        for (const TInitRec& rec : batch) {
            try {
                // If Init throws, LogInitEnd is skipped for that entry.
                LogInitBegin(rec.Name);
                if (rec.Init)
                    rec.Init();
                LogInitEnd(rec.Name);
            } catch (const Exception& e) {
                showMessageBox(applicationTitle(), cUnhandledOnInit + e.message());
            }
        }
    }
}

TActionList& ActionList() {
    // After freeActionList, the next call builds a fresh, empty list.
    if (!globalList())
        createActionList();
    return *globalList();
}

void createActionList() {
    // Any earlier list is destroyed together with all its entries.
    globalList() = std::make_unique<TActionList>();
}

void freeActionList() {
    globalList().reset();
}
