#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QAbstractButton;
class QTabWidget;
class QWidget;

// The main window's keys besides the controls' own: Enter in a query input, F5 and Ctrl+R start
// Download; Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PgDn and Ctrl+PgUp switch the result pages from anywhere
// in the window; Ctrl+Q closes the window; F1 opens the user guide (the README).
class WindowKeys : public QObject {
    Q_OBJECT
public:
    // Opens the guide at path; false when it could not be opened.
    using GuideOpener = std::function<bool(const QString& path)>;

    WindowKeys(QWidget& window, QTabWidget& pages, QAbstractButton& downloadButton, const QList<QWidget*>& queryInputs);

    // Replaces the desktop's opening of the guide (tests).
    void setGuideOpener(GuideOpener opener) { openGuide_ = std::move(opener); }
    // F1: the guide opened, or a message that says where it was looked for.
    void showGuide();

    // Where the guide is looked for, first found first: beside the program's installed files, the
    // build's install place, the source tree it was built from.
    static QStringList guidePlaces();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void download();
    void stepPage(int step);

    QWidget& window_;
    QTabWidget& pages_;
    QAbstractButton& download_;
    GuideOpener openGuide_;
};

// Sets the Tab order to the given widgets' order. A widget that takes no focus itself (a row of
// buttons) stands for its children that do, in their order on screen. A date or time picker is one
// Tab stop: Tab leaves it rather than going to its next part.
void setTabChain(const QList<QWidget*>& widgets);
