/*
 * Folder and file pickers built on one frame that holds a combo box and a tool button, placed by
 * hand in resizeEvent. The combo lists a history read from and written to the INI file. Every
 * choice, whether picked from the list, typed or returned by the button's dialog, goes through
 * SetNewMap or SetNewFilename. These refill the list, save it, call the change callback, recolour
 * the text by whether the choice exists, and pass the value on to other live pickers of the same
 * kind with the same GlobalName. Each picker adds itself to a static list in its constructor and
 * removes itself in its destructor, and that list is what the propagation walks.
 */
#include "Pickers.h"

#include "ControlSupport.h"
#include "IniFile.h"
#include "PickerDialogs.h"
#include "PickerPaths.h"

#include <QComboBox>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <algorithm>
#include <vector>

using namespace PickerPaths;

namespace {
// Every existing picker of each kind, for pickers that share a GlobalName.
std::vector<TMapCombobox*>& mapPickers() {
    // A function-local static, so the list exists on first use whichever picker is built first.
    static std::vector<TMapCombobox*> pickers;
    return pickers;
}
std::vector<TFileCombobox1*>& filePickers() {
    static std::vector<TFileCombobox1*> pickers;
    return pickers;
}

// Erase-remove drops every copy of the pointer; a pointer that is not in the list leaves it
// unchanged.
template <typename T> void unregister(std::vector<T*>& list, T* picker) {
    list.erase(std::remove(list.begin(), list.end(), picker), list.end());
}

// In the "description|pattern|..." form that dialogNameFilter and firstFilterPattern read; it is
// the file picker's starting filter.
const QString kDefaultFilter = QStringLiteral("Text bestanden(*.txt)|*.TXT|Alle bestanden (*.*)|*.*");
} // namespace

// ---------------------------------------------------------------------------------------------- shared

PickerBase::PickerBase(QWidget* parent, int height, int buttonWidth, bool editable)
    : QFrame(parent), validColor_(rgbColor(0, 128, 0)), invalidColor_(rgbColor(255, 0, 0)), buttonWidth_(buttonWidth) {
    setFrameShape(QFrame::NoFrame);
    // The combo and button are children of this frame, so Qt deletes them with it; resizeEvent
    // places them, not a layout.
    cb = new QComboBox(this);
    cb->setEditable(editable);
    // NoInsert keeps Enter from adding the typed text as an item, so only setChoices changes the
    // list.
    if (editable)
        cb->setInsertPolicy(QComboBox::NoInsert);
    cb->setMaxVisibleItems(kHistorySize);
    btn = new QToolButton(this);
    btn->setAutoRaise(false);
    // Goes through the virtual buttonClicked, so each picker opens its own dialog.
    connect(btn, &QToolButton::clicked, this, [this] { buttonClicked(); });
    // The combo box needs its own height with larger fonts than the classic 8 points.
    setFixedHeight(std::max(height, cb->sizeHint().height()));
    // Leaves 40 pixels for the combo beside the button.
    setMinimumWidth(buttonWidth + 40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString PickerBase::iniSection() const {
    return controlIniSection(this, SubKey);
}

// The IniFile set with setIniFile is not owned; without one every read and write goes to the
// application's file.
IniFile& PickerBase::ini() const {
    return ini_ ? *ini_ : AppIni();
}

PickerDialogs& PickerBase::dialogs() const {
    return dialogs_ ? *dialogs_ : PickerDialogs::standard();
}

void PickerBase::setDefaultMap(const QString& path) {
    FDefaultMap = folderPart(path);
}

QStringList PickerBase::Items() const {
    QStringList items;
    for (int i = 0; i < cb->count(); ++i)
        items << cb->itemText(i);
    return items;
}

void PickerBase::Deselect() {
    if (cb->lineEdit())
        cb->lineEdit()->deselect();
}

// loaded can also be called by the owner before the first show; the load is repeated then with
// whatever properties are set by that time.
void PickerBase::loaded() {
    firstload = false;
    LoadCombobox();
}

void PickerBase::setChoices(const QStringList& entries) {
    // The blocker keeps the clear and refill from emitting the combo's signals. An empty list
    // leaves no entry selected (index -1).
    const QSignalBlocker block(cb);
    cb->clear();
    cb->addItems(entries);
    cb->setCurrentIndex(entries.isEmpty() ? -1 : 0);
}

void PickerBase::colour(bool valid) {
    showsValid_ = valid;
    const TColor c = valid ? validColor_ : invalidColor_;
    const QColor q(redOf(c), greenOf(c), blueOf(c));
    // Only the text: the drop-down arrow of an editable combo box keeps its colour.
    QWidget* textHolder = cb->lineEdit() ? static_cast<QWidget*>(cb->lineEdit()) : cb;
    QPalette pal = textHolder->palette();
    pal.setColor(QPalette::Text, q);
    pal.setColor(QPalette::ButtonText, q);
    textHolder->setPalette(pal);
}

void PickerBase::showEvent(QShowEvent* e) {
    // shown_ makes this run only on the first show, so properties set after construction are used
    // for that load.
    if (!shown_) {
        shown_ = true;
        loaded();
    }
    QFrame::showEvent(e);
}

void PickerBase::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    // The combo gets the width minus the button, never below 0, and the button sits at the right
    // edge. For example, with width 200 and button 22, the combo covers 0..178 and the button
    // 178..200.
    cb->setGeometry(0, 0, std::max(width() - buttonWidth_, 0), height());
    btn->setGeometry(width() - buttonWidth_, 0, buttonWidth_, height());
    if (FOnResize)
        FOnResize(this);
    // Keeps a resize from leaving the edit text highlighted.
    Deselect();
}

// ---------------------------------------------------------------------------------------------- folders

TMapCombobox::TMapCombobox(QWidget* parent)
    : PickerBase(parent, 20, 22, true), FTitle(QStringLiteral("Selecteer map")) {
    btn->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    btn->setToolTip(FTitle);
    connect(cb, &QComboBox::activated, this, [this](int index) { SetNewMap(cb->itemText(index)); });
    // Both sides go through fpath before comparing, so Enter on text that still names the first
    // entry does not trigger SetNewMap a second time.
    connect(cb->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        // A typed folder; a pick from the list was taken already.
        if (fpath(cb->currentText()) != fpath(cb->itemText(0)))
            SetNewMap(cb->currentText());
    });
    // Registered for GlobalName propagation; the destructor removes it so the list holds no
    // destroyed picker.
    mapPickers().push_back(this);
}

TMapCombobox::~TMapCombobox() {
    unregister(mapPickers(), this);
}

QString TMapCombobox::fpath(const QString& text) const {
    return PickerPaths::fpath(text, FShowFullPath, exeDir());
}

void TMapCombobox::setRootMap(const QString& path) {
    FRootMap = folderPart(path);
}

QString TMapCombobox::Text() const {
    return fpath(cb->currentText());
}

void TMapCombobox::setText(const QString& text) {
    // Compared in normalised form, so setting the folder already shown causes no history write and
    // no callback.
    if (fpath(text) != Text())
        SetNewMap(text);
}

// Each stored entry is normalised and skipped when it is empty or a duplicate under kCase. With
// OnlyValidMaps, an entry is also skipped when its folder under RootMap does not exist. If nothing
// remains, the only entry is DefaultMap when it is set and exists, or else the executable's
// folder.
void TMapCombobox::LoadCombobox() {
    // Taken before setChoices replaces the text, so the callback fires only when loading changed
    // what is shown. On a first load from an empty combo it always fires.
    const QString old = cb->currentText();
    QStringList entries;
    for (const QString& stored : readHistory(ini(), iniSection(), objectName())) {
        const QString entry = fpath(stored);
        if (entry.isEmpty() || entries.contains(entry, kCase))
            continue;
        if (fOnlyValidMaps && !folderExists(FRootMap + entry, exeDir()))
            continue;
        entries << entry;
    }
    if (entries.isEmpty()) {
        const bool useDefault = !FDefaultMap.isEmpty() && folderExists(FDefaultMap, exeDir());
        entries << fpath(useDefault ? FDefaultMap : exeDir());
    }
    setChoices(entries);
    const QString text = fpath(cb->currentText());
    cb->setEditText(text);
    if (text != old && FOnNewMapSelect)
        FOnNewMapSelect(this, text);
    updateColour();
}

void TMapCombobox::SetNewMap(const QString& fn) {
    QString entry = fpath(fn);
    // History entries are kept relative to RootMap. For example, with RootMap "D:/data/", the
    // choice "D:/data/maps/" is stored as "maps/".
    if (!FRootMap.isEmpty() && entry.startsWith(FRootMap, kCase))
        entry = entry.mid(FRootMap.size());
    // setChoices selects the first item of the list that chooseEntry builds from the current items
    // and the entry.
    const QStringList history = chooseEntry(Items(), entry);
    setChoices(history);
    trySaveSetting([&] {
        writeHistory(ini(), iniSection(), objectName(), history);
        // The value shared by a GlobalName is also stored in section "Global" under that name.
        if (!FGlobalName.isEmpty())
            ini().writeString(QStringLiteral("Global"), FGlobalName, entry);
    });
    if (FOnNewMapSelect)
        FOnNewMapSelect(this, fpath(entry));
    updateColour();
    if (!FGlobalName.isEmpty()) {
        const std::vector<TMapCombobox*> pickers = mapPickers(); // a follower may create or destroy one
        for (TMapCombobox* other : pickers) {
            // Skips a picker destroyed by an earlier follower's callback.
            if (std::find(mapPickers().begin(), mapPickers().end(), other) == mapPickers().end())
                continue;
            // The Text() check ends the chain: a follower that already shows the value is not
            // called, so two linked pickers stop after one round.
            if (other != this && other->FGlobalName == FGlobalName && other->Text() != entry)
                other->SetNewMap(entry);
        }
    }
}

void TMapCombobox::updateColour() {
    if (fAutoColorValidMapname)
        colour(folderExists(fpath(FRootMap + Text()), exeDir()));
}

void TMapCombobox::buttonClicked() {
    // The dialog opens at the current folder under RootMap, resolved against the executable's
    // folder.
    const QString start = resolveFolder(fpath(FRootMap + Text()), exeDir());
    const QString chosen = dialogs().chooseFolder(this, FTitle, start);
    // An empty result is a cancelled dialog and changes nothing.
    if (!chosen.isEmpty())
        SetNewMap(chosen);
}

// ---------------------------------------------------------------------------------------------- files

TFileCombobox1::TFileCombobox1(QWidget* parent) : PickerBase(parent, 22, 25, false), Ffilter(kDefaultFilter) {
    btn->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    // This combo is not editable, so a pick from the list is its only input besides the button.
    connect(cb, &QComboBox::activated, this, [this](int index) { SetNewFilename(cb->itemText(index)); });
    filePickers().push_back(this);
}

TFileCombobox1::~TFileCombobox1() {
    unregister(filePickers(), this);
}

QString TFileCombobox1::Text() const {
    return cb->currentText();
}

void TFileCombobox1::setText(const QString& text) {
    const QSignalBlocker block(cb);
    // Exact, case-sensitive match. A text not in the list gives index -1 and an empty combo.
    // Signals are blocked, so no callback runs and the history and INI are left unchanged.
    cb->setCurrentIndex(cb->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive));
}

// Stored names are kept as written, with no duplicate check. Empty names are skipped, and with
// OnlyValidFiles so are missing files. Without any entries, the first filter pattern is appended
// to DefaultMap (when set and existing) or to the executable's folder.
void TFileCombobox1::LoadCombobox() {
    QStringList entries;
    for (const QString& stored : readHistory(ini(), iniSection(), objectName())) {
        if (stored.isEmpty() || (fOnlyValidFiles && !fileNameExists(stored)))
            continue;
        entries << stored;
    }
    if (entries.isEmpty()) {
        const bool useDefault = !FDefaultMap.isEmpty() && folderExists(FDefaultMap, exeDir());
        entries << (useDefault ? FDefaultMap : exeDir()) + firstFilterPattern(Ffilter);
    }
    setChoices(entries);
    Deselect();
    UpdateColor();
}

// The same steps as SetNewMap, but the name is not normalised and nothing is written to section
// "Global".
void TFileCombobox1::SetNewFilename(const QString& fn) {
    const QStringList history = chooseEntry(Items(), fn);
    setChoices(history);
    trySaveSetting([&] { writeHistory(ini(), iniSection(), objectName(), history); });
    if (FOnNewFileSelect)
        FOnNewFileSelect(this, fn);
    UpdateColor();
    if (!FGlobalName.isEmpty()) {
        // A copy, because a follower's callback may create or destroy pickers while the loop runs.
        const std::vector<TFileCombobox1*> pickers = filePickers();
        for (TFileCombobox1* other : pickers) {
            if (std::find(filePickers().begin(), filePickers().end(), other) == filePickers().end())
                continue;
            if (other != this && other->FGlobalName == FGlobalName && other->Text() != fn)
                other->SetNewFilename(fn);
        }
    }
    Deselect();
}

void TFileCombobox1::UpdateColor() {
    if (fAutoColorValidFilename)
        colour(fileNameExists(Text()));
}

void TFileCombobox1::buttonClicked() {
    // The dialog starts at the current file name.
    const QString chosen = dialogs().chooseFile(this, dialogNameFilter(Ffilter), Text());
    if (chosen.isEmpty())
        return;
    // With OnlyValidFiles, a name that does not exist is refused with a message and the current
    // choice is kept.
    if (fOnlyValidFiles && !fileNameExists(chosen)) {
        dialogs().showMessage(this, QStringLiteral("Bedienings fout"),
                              QStringLiteral("U kunt hier geen nieuwe bestanden aanmaken"));
        return;
    }
    SetNewFilename(chosen);
}
