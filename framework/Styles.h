#pragma once

#include "KavuConstants.h"

#include <QColor>
#include <QPalette>
#include <QString>

class QLineEdit;
class QWidget;

// The dark look "Onyx Blue": the Fusion style with a dark blue-grey palette of our own.
inline const QString cOnyxBlue = QStringLiteral("Onyx Blue");
QPalette onyxBluePalette();

// Makes the named look the application's. Only "Onyx Blue" is known; for any other name the
// failure is reported in a box and the current look stays. Answers whether the look was set.
bool activateStyle(const QString& StyleName);

// The one-time style set-up of the first window: activates StyleName and keeps the colours of the
// edits and rich edits that the windows set. A second call, with any name, changes nothing.
void patchstyles(const QString& StyleName);
bool StylesPatched();

QColor ToQColor(TColor c);
TColor fromQColor(const QColor& c);

// An edit shows its own colours while enabled and the look's disabled colours while disabled.
// The colours are kept in the edit's properties "Color" and "fontColor".
void setEditColors(QLineEdit* edit, TColor color, TColor fontColor);
// Every single-line edit of the window (not those inside pickers and combo boxes) gets clFill
// and yellow; every rich edit gets the rich-edit background fix.
void recolorEdits(QWidget* form);

// Rich edits (QTextEdit, QPlainTextEdit, and widgets with the property "RichEdit" set): whatever background is asked
// for, the look's edit background is shown; the text keeps the look's text colour unless lines carry their own.
void fixRichEditBackground(QWidget* richEdit);

// The integer tag of a control: its dynamic property "Tag", 0 when unset.
int controlTag(const QObject* control);
void setControlTag(QObject* control, int tag);
// The colour a control was given (property "Color"), or -1 when none was.
qint64 controlColor(const QObject* control);
void setControlColor(QWidget* control, TColor color);

// Tag colours of a window: the window gets clTag1; panels, labels, edits, rich edits and list boxes
// with tag 1, 2 or 3 get clTag1, clTag2 or clTag3; every combo box gets clTag3.
// Under the dark look the window and the combo boxes are painted by the look, as a styled window
// is: their colour is kept in the property "Color" only. Tagged controls are painted.
void SetColors(QWidget* form);
