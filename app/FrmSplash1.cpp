/*
 * Shows a frameless, always-on-top note at the mouse cursor that does not take the keyboard focus,
 * and hides it again after showTimeMs_. A show made by the program moves the note to the cursor,
 * restarts Timer1 and turns the main window's hints off. A hide made by the program turns the
 * hints back on. Timer1Timer ends the showing by stopping the timer and hiding the note.
 */
#include "FrmSplash1.h"

#include "Form7.h"

#include <QCursor>
#include <QEvent>
#include <QHideEvent>
#include <QLabel>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

TfrmSplash1::TfrmSplash1(TForm7* mainWindow, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      mainWindow_(mainWindow) {
    // A note at the mouse, without a title bar, that leaves the keyboard where it was.
    setObjectName(QStringLiteral("frmSplash1"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#frmSplash1 { border: 1px solid rgb(128, 255, 128); border-radius: 3px; }"
                                 " QLabel { font-weight: bold; }"));
    QFont f = font();
    f.setBold(true);
    setFont(f);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    Label1 = new QLabel(QStringLiteral("Data is placed on clipboard."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(QStringLiteral("Ready to copy in Excel or a text editor."), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    resize(252, 61);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // The timer repeats, but Timer1Timer stops it at its first timeout, so it fires once per
    // showing.
    Timer1->setSingleShot(false);
    connect(Timer1, &QTimer::timeout, this, &TfrmSplash1::Timer1Timer);
}

void TfrmSplash1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, not from show(); they neither move the
    // note nor restart its time.
    if (event->spontaneous())
        return;
    move(QCursor::pos());
    // Stopping and setting the interval before starting makes each showing count afresh from the
    // current showTimeMs_, so a setShowTimeMs call takes effect at the next show.
    Timer1->stop();
    Timer1->setInterval(showTimeMs_);
    Timer1->start();
    if (mainWindow_)
        mainWindow_->setShowHints(false);
}

void TfrmSplash1::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Only a hide made by the program gives the hints back; a hide from the window system leaves
    // them off.
    if (!event->spontaneous() && mainWindow_)
        mainWindow_->setShowHints(true);
}

bool TfrmSplash1::event(QEvent* event) {
    // Each time the window system activates the note, it goes to the cursor again.
    if (event->type() == QEvent::WindowActivate)
        move(QCursor::pos());
    return QWidget::event(event);
}

void TfrmSplash1::Timer1Timer() {
    Timer1->stop();
    hide();
}
