#pragma once

#include "ExportAsButton.h"
#include "Form7.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QSignalSpy>

// Clicks an export or clipboard button of the window and waits until the write or copy it started
// on its worker thread has ended (at once when the click started none, as after a cancelled dialog).
inline void ClickAndWait(TForm7& w, QAbstractButton* button) {
    QSignalSpy done(&w.exportAs(), &ExportAsButton::Finished);
    button->click();
    if (w.exportAs().busy())
        done.wait(60000);
    QCoreApplication::processEvents();
}
