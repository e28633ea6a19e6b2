#pragma once

#include <QString>
#include <functional>

class QFont;
class QWidget;

// What the in-house controls share: where they keep their settings, how a failing settings write
// is handled, and the font size their drawing is laid out by.

// The INI section of a control: `section` when it is set, else the objectName of the control's
// window, or the window's class name when it has none.
QString controlIniSection(const QWidget* control, const QString& section);

// Runs a settings write of a control. A failure is logged as a warning and goes no further: the
// control keeps working without its stored settings.
void trySaveSetting(const std::function<void()>& write);

// The font's size in points; a font set in pixels counts three quarters of its pixels, at least 1.
int fontSizeOf(const QFont& f);
