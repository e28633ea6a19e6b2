#pragma once

#include "Exceptions.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <optional>

class IniFile;
class QWidget;

// Keeps a window's geometry and the values of its simple controls in its INI section.
// Keys: "FormLeft", "FormTop", "FormWidth", "FormHeight" (frame position, client size), and per
// control, by objectName: "HC_<name>_W<i>" header section widths, "CB_" check boxes, "RB_" radio
// buttons, "RG_" button groups (index of the checked button), "ED_" line edits, "TB_" sliders,
// "PC_" tab widgets (index among the shown tabs), "SB_" checkable tool buttons.
// Controls without a name and the inner parts of Qt's composite widgets are left alone.

// Where a window goes whose frame was stored at window.topLeft(), given the screens' rectangles
// (the primary first). It stays there while it lies within the rectangle covering all screens and
// the top of its frame, where it is grabbed, is on a screen; otherwise it goes to 100,100, or, when
// no screen shows that point, to 100,100 from the primary screen's corner.
QPoint placeOnScreens(const QRect& window, const QList<QRect>& screens);

// Restores what was stored, using the current values as defaults. Check boxes, radio buttons and
// button groups are set with their signals blocked, so restoring runs none of their handlers; edits,
// sliders, tab widgets and tool buttons are set normally. The stored position is the frame's, also
// when the window exists already and the window manager has not framed it yet; a window off the
// screens is placed as placeOnScreens says, with its size kept. Errors reach the caller.
void LoadIni(QWidget* form, const IniFile& ini, const QString& section, const QList<QRect>& screens);
// One screen.
void LoadIni(QWidget* form, const IniFile& ini, const QString& section, const QRect& desktop);
// The current screens.
void LoadIni(QWidget* form, const IniFile& ini, const QString& section);

// The top-left of the window's frame. While the window shows, it is asked of the window system, as
// Qt's own figure can still lack the frame that the window manager added after the window appeared.
QPoint FramePosition(const QWidget* form);

// Stores geometry and control values; edits that hide their text (password edits) are never
// written. The position written is framePosition when given (the place a window had when it was
// closed: a hidden window's frame is gone), else FramePosition(form). The geometry is written first
// and the controls' values together after it. A geometry write that fails reaches the caller as it
// is; a failing control write is shown in a box ("fout in TKAVUForm.SaveIni: " + message) and then
// raised as ESaveIniReported, no control's value being written.
void SaveIni(QWidget* form, IniFile& ini, const QString& section, std::optional<QPoint> framePosition = std::nullopt);

// A SaveIni failure that has already been shown to the user.
class ESaveIniReported : public EIniFileError {
public:
    using EIniFileError::EIniFileError;
};
