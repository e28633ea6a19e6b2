/*
 * Builds the Help tool button with its three menu entries and the non-modal dialogs they open, and
 * finds the window's keys for the shortcut table. Each show method first asks reuse() for a dialog
 * that is still open. Otherwise it builds a new dialog through newDialog, which deletes the dialog
 * on close. A destroyed connection then clears the member pointer, so the next call builds again.
 * The constructor puts whatever already sits in the tabs' top right corner into one box beside the
 * button.
 */
#include "HelpMenu.h"

#include "IniFile.h"
#include "MessageBoxes.h"
#include "VersionInfo.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QString kProgramName = QStringLiteral("Brimfold Client");
const QString kLicence = QStringLiteral("Proprietary: all rights reserved by Teko. The map's Leaflet, built "
                                        "into the program: BSD 2-Clause licence.");

// Walks up from owner through its parents; the first one that is a page of pages gives that tab's
// text, with its '&' mnemonic markers removed, plus " page". For example, a tab "&Map" gives "Map
// page". When pages is null or no ancestor is a page, the place is "Window".
QString placeOf(const QObject* owner, const QTabWidget* pages) {
    for (const QObject* o = owner; o && pages; o = o->parent())
        for (int i = 0; i < pages->count(); ++i)
            if (o == pages->widget(i))
                return pages->tabText(i).remove(QLatin1Char('&')) + QStringLiteral(" page");
    return QStringLiteral("Window");
}

// Prefers whatsThis. Otherwise it uses text without '&' and "...", so "&Export as..." becomes
// "Export as". Otherwise it uses the object name, or "(not described)" when that is empty.
QString describe(const QObject* o, const QString& whatsThis, const QString& text) {
    if (!whatsThis.isEmpty())
        return whatsThis;
    if (!text.isEmpty())
        return QString(text).remove(QLatin1Char('&')).remove(QStringLiteral("..."));
    return o->objectName().isEmpty() ? QStringLiteral("(not described)") : o->objectName();
}

// WA_DeleteOnClose deletes the dialog when it closes; callers connect to its destroyed signal to
// forget it.
QDialog* newDialog(QWidget& window, const QString& title, const char* name) {
    auto* dialog = new QDialog(&window);
    dialog->setObjectName(QLatin1String(name));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title + QStringLiteral(" - ") + kProgramName);
    return dialog;
}

QLabel* plainLabel(const QString& text, const char* name) {
    auto* label = new QLabel(text);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText); // paths and versions are shown as they are, never as markup
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

// The Close button has the reject role, so clicking it closes the dialog, and closing deletes it.
// The box has no parent until a layout takes it.
QDialogButtonBox* closeButton(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    return buttons;
}

} // namespace

QList<WindowShortcut> collectShortcuts(const QWidget& window, const QTabWidget* pages) {
    QList<WindowShortcut> rows;
    // Rows are keyed by description and place; entries without keys are skipped. A further key for
    // an existing row is appended after ", ", so "F5" then "Ctrl+R" gives "F5, Ctrl+R". A key
    // already listed in that row is not added twice.
    auto add = [&rows](const QString& keys, const QString& what, const QString& where) {
        if (keys.isEmpty())
            return;
        const auto same = std::find_if(rows.begin(), rows.end(),
                                       [&](const WindowShortcut& r) { return r.what == what && r.where == where; });
        if (same == rows.end())
            rows.append({keys, what, where});
        else if (!same->keys.split(QStringLiteral(", ")).contains(keys))
            same->keys += QStringLiteral(", ") + keys;
    };
    for (const QShortcut* s : window.findChildren<QShortcut*>())
        add(s->key().toString(QKeySequence::NativeText), describe(s, s->whatsThis(), QString()),
            placeOf(s->parent(), pages));
    // An action with several shortcuts adds each one, and add merges them into that action's row.
    for (const QAction* a : window.findChildren<QAction*>())
        for (const QKeySequence& key : a->shortcuts())
            add(key.toString(QKeySequence::NativeText), describe(a, a->whatsThis(), a->text()),
                placeOf(a->parent(), pages));
    // Each note is split at its first tab: the keys come before it and the description is the
    // rest. A note without a tab becomes keys with an empty description.
    for (const QObject* o : window.findChildren<QObject*>()) {
        for (const QString& note : o->property("keyNotes").toStringList())
            add(note.section(QLatin1Char('\t'), 0, 0), note.section(QLatin1Char('\t'), 1), placeOf(o, pages));
    }
    // The window's own keys first, then each page's.
    std::stable_sort(rows.begin(), rows.end(), [](const WindowShortcut& a, const WindowShortcut& b) {
        // false sorts before true, so "Window" rows come first, then the pages ordered by name.
        // stable_sort keeps the found order within one place.
        const auto order = [](const WindowShortcut& r) {
            return std::pair(r.where != QLatin1String("Window"), r.where);
        };
        return order(a) < order(b);
    });
    return rows;
}

// HelpMenu is a child of the window and goes with it. button_ has no parent until the corner box
// takes it.
HelpMenu::HelpMenu(QWidget& window, QTabWidget& pages) : QObject(&window), window_(window), pages_(pages) {
    button_ = new QToolButton;
    button_->setObjectName(QStringLiteral("btnHelp"));
    button_->setText(QStringLiteral("Help"));
    button_->setPopupMode(QToolButton::InstantPopup);
    button_->setAutoRaise(true);
    auto* menu = new QMenu(button_);
    menu->addAction(QStringLiteral("User guide"), this, [this] { showUserGuide(); });
    menu->addAction(QStringLiteral("Keyboard shortcuts"), this, [this] { showShortcuts(); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("About ") + kProgramName, this, [this] { showAbout(); });
    button_->setMenu(menu);
    // The corner holds the busy and export panels already: the button goes to their right in one box.
    QWidget* old = pages.cornerWidget(Qt::TopRightCorner);
    auto* corner = new QWidget;
    auto* box = new QHBoxLayout(corner);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    if (old)
        box->addWidget(old);
    box->addWidget(button_);
    pages.setCornerWidget(corner, Qt::TopRightCorner); // which hides the corner's former widget
    // The box now holds the former corner widget, so it is shown again after setCornerWidget hid
    // it.
    if (old)
        old->show();
    corner->show();
}

// These are searched in order. The first place is relative to the program's folder, and cleanPath
// folds the ".." away; the other two come from build-time macros.
QStringList HelpMenu::guidePlaces() {
    const QString name = QStringLiteral("/user-guide.md");
    return {QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/doc/brimfold")) + name,
            QStringLiteral(BRIMFOLD_DOCS_INSTALLED) + name, QStringLiteral(BRIMFOLD_DOCS_SOURCE) + name};
}

// A non-null pointer is always a live dialog, because the destroyed connections clear it; that
// dialog is brought to the front and returned. Null tells the caller to build one.
QDialog* HelpMenu::reuse(QDialog*& dialog) {
    if (!dialog)
        return nullptr;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

QDialog* HelpMenu::showUserGuide() {
    if (QDialog* open = reuse(guide_))
        return open;
    // Holds guidePlaces() unless setGuidePlaces replaced it; the first entry that is an existing
    // regular file is used.
    const QStringList& places = places_;
    const auto found =
        std::find_if(places.begin(), places.end(), [](const QString& p) { return QFileInfo(p).isFile(); });
    // Nothing found: the message lists every place, one per line. guide_ stays null, so the next
    // call searches again.
    if (found == places.end()) {
        showMessageBox(window_.windowTitle(), QStringLiteral("The user guide (user-guide.md) was not found. It was "
                                                             "looked for at:\n") +
                                                  places.join(QLatin1Char('\n')));
        return nullptr;
    }
    guide_ = newDialog(window_, QStringLiteral("User guide"), "dlgUserGuide");
    // Clearing the pointer on deletion keeps reuse() from handing back a deleted dialog.
    connect(guide_, &QObject::destroyed, this, [this] { guide_ = nullptr; });
    auto* browser = new QTextBrowser(guide_);
    browser->setObjectName(QStringLiteral("guideBrowser"));
    browser->setOpenExternalLinks(true); // web addresses go to the desktop's browser
    // Pictures and the other documents it links to are found beside the guide.
    browser->setSource(QUrl::fromLocalFile(QFileInfo(*found).canonicalFilePath()), QTextDocument::MarkdownResource);
    auto* layout = new QVBoxLayout(guide_);
    layout->addWidget(browser);
    layout->addWidget(closeButton(guide_));
    guide_->resize(900, 700);
    guide_->show();
    return guide_;
}

QDialog* HelpMenu::showShortcuts() {
    if (QDialog* open = reuse(shortcuts_))
        return open;
    shortcuts_ = newDialog(window_, QStringLiteral("Keyboard shortcuts"), "dlgShortcuts");
    connect(shortcuts_, &QObject::destroyed, this, [this] { shortcuts_ = nullptr; });
    // The keys are collected each time the dialog is built; while it stays open, reuse() shows the
    // same table.
    const QList<WindowShortcut> rows = collectShortcuts(window_, &pages_);
    auto* table = new QTableWidget(int(rows.size()), 3, shortcuts_);
    table->setObjectName(QStringLiteral("shortcutTable"));
    table->setHorizontalHeaderLabels({QStringLiteral("Keys"), QStringLiteral("What it does"), QStringLiteral("Where")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    for (int r = 0; r < rows.size(); ++r) {
        table->setItem(r, 0, new QTableWidgetItem(rows[r].keys));
        table->setItem(r, 1, new QTableWidgetItem(rows[r].what));
        table->setItem(r, 2, new QTableWidgetItem(rows[r].where));
    }
    // Columns are first sized to their contents; then the last one takes the remaining width.
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    auto* layout = new QVBoxLayout(shortcuts_);
    layout->addWidget(table);
    layout->addWidget(closeButton(shortcuts_));
    shortcuts_->resize(640, 480);
    shortcuts_->show();
    return shortcuts_;
}

QDialog* HelpMenu::showAbout() {
    if (QDialog* open = reuse(about_))
        return open;
    about_ = newDialog(window_, QStringLiteral("About"), "dlgAbout");
    // Replaces newDialog's "About - name" title with "About name".
    about_->setWindowTitle(QStringLiteral("About ") + kProgramName);
    connect(about_, &QObject::destroyed, this, [this] { about_ = nullptr; });

    auto* name = new QLabel(kProgramName);
    name->setObjectName(QStringLiteral("aboutName"));
    QFont big = name->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    name->setFont(big);
    auto* icon = new QLabel;
    icon->setPixmap(QApplication::windowIcon().pixmap(64, 64));
    auto* heading = new QHBoxLayout;
    heading->addWidget(icon);
    heading->addWidget(name, 1);

    // Both paths are read once, when the dialog is built; the button's lambda captures data by
    // value, so it opens the folder shown.
    const QString settings = iniPath();
    const QString data = DataPath();
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Version"), plainLabel(TVersionInfo().FileVersion(), "aboutVersion"));
    form->addRow(QStringLiteral("Qt"),
                 plainLabel(QStringLiteral("%1 (built with %2)").arg(qVersion(), QT_VERSION_STR), "aboutQt"));
    form->addRow(QStringLiteral("Licence"), plainLabel(kLicence, "aboutLicence"));
    form->addRow(QStringLiteral("Settings file"), plainLabel(QDir::toNativeSeparators(settings), "aboutSettings"));
    form->addRow(QStringLiteral("Data folder"), plainLabel(QDir::toNativeSeparators(data), "aboutData"));

    auto* buttons = closeButton(about_);
    QPushButton* open = buttons->addButton(QStringLiteral("Open data folder"), QDialogButtonBox::ActionRole);
    open->setObjectName(QStringLiteral("btnOpenDataFolder"));
    connect(open, &QPushButton::clicked, this, [this, data] {
        // A folder opener set by tests replaces the desktop call; a false result from either shows
        // the message.
        const bool opened = openFolder_ ? openFolder_(data) : QDesktopServices::openUrl(QUrl::fromLocalFile(data));
        if (!opened)
            showMessageBox(
                window_.windowTitle(),
                QStringLiteral("The data folder %1 could not be opened: no program to show it was found.").arg(data));
    });
    auto* layout = new QVBoxLayout(about_);
    layout->addLayout(heading);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // The width is fixed at 560, and the height comes from the size hint so every row fits.
    about_->resize(560, about_->sizeHint().height());
    about_->show();
    return about_;
}
