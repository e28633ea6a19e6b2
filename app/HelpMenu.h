#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QDialog;
class QTabWidget;
class QToolButton;
class QWidget;

// One key of the window: the keys ("F5, Ctrl+R"), what they do, and where they work (a page's name,
// or "Window").
struct WindowShortcut {
    QString keys;
    QString what;
    QString where;
};

// The keys a window has, found at run time: its QShortcuts and the QActions with a shortcut, described
// by their whatsThis (else their text or object name), and the keys that objects of the window handle
// themselves, which they list in their property "keyNotes" ("Enter\tWhat it does"). Keys of one
// description and place share a row. Where is the page of pages that holds the shortcut's widget.
QList<WindowShortcut> collectShortcuts(const QWidget& window, const QTabWidget* pages);

// The window's Help button, in the top right corner of the result pages' tabs, with "User guide" (the
// guide rendered from Markdown with its pictures), "Keyboard shortcuts" and "About Brimfold Client"
// (version, Qt, licence, the settings file and the data folder, which a button opens).
class HelpMenu : public QObject {
    Q_OBJECT
public:
    using FolderOpener = std::function<bool(const QString& folder)>;

    HelpMenu(QWidget& window, QTabWidget& pages);

    QToolButton* button() const { return button_; }
    // Replaces the desktop's opening of the data folder (tests).
    void setFolderOpener(FolderOpener opener) { openFolder_ = std::move(opener); }
    // Replaces guidePlaces() (tests).
    void setGuidePlaces(QStringList places) { places_ = std::move(places); }

    // Each opens its window (not modal) and returns it; the user guide's is nullptr when no guide was
    // found, which a message then says with the places looked at.
    QDialog* showUserGuide();
    QDialog* showShortcuts();
    QDialog* showAbout();

    // Where the user guide is looked for, first found first: beside the program's installed files, the
    // build's install place, the source tree it was built from.
    static QStringList guidePlaces();

private:
    QDialog* reuse(QDialog*& dialog);

    QWidget& window_;
    QTabWidget& pages_;
    QToolButton* button_;
    FolderOpener openFolder_;
    QStringList places_ = guidePlaces();
    QDialog* guide_ = nullptr;
    QDialog* shortcuts_ = nullptr;
    QDialog* about_ = nullptr;
};
