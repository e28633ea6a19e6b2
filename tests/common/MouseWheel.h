#pragma once

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>

// Notches of the mouse wheel (negative: towards the user) with the mouse over the middle of the
// widget. The event goes where the mouse would send it, to the innermost widget there (the text field
// of a spin box, say), and counts as coming from the system, so Qt passes it on to the parents when
// that widget does not take it and gives the focus as the widgets' focus policies say.
inline void TurnWheelOver(QWidget* widget, int notches) {
    QPoint at = widget->rect().center();
    QWidget* target = widget;
    if (QWidget* inner = widget->childAt(at)) {
        at = inner->mapFrom(widget, at);
        target = inner;
    }
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(target, &wheel); // sendEvent() would mark it as sent by the program
}
