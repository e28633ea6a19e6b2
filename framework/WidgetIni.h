#pragma once

#include "Exceptions.h"

#include <QRect>
#include <QString>

class IniFile;
class QWidget;

// Keeps a window's geometry and the values of its simple controls in its INI section.
// Keys: "FormLeft", "FormTop", "FormWidth", "FormHeight" (frame position, client size), and per
// control, by objectName: "HC_<name>_W<i>" header section widths, "CB_" check boxes, "RB_" radio
// buttons, "RG_" button groups (index of the checked button), "ED_" line edits, "TB_" sliders,
// "PC_" tab widgets (index among the shown tabs), "SB_" checkable tool buttons.
// Controls without a name and the inner parts of Qt's composite widgets are left alone.

// The rectangle covering all screens.
QRect DesktopRect();

// Restores what was stored, using the current values as defaults. Check boxes, radio buttons and
// button groups are set with their signals blocked, so restoring runs none of their handlers; edits,
// sliders, tab widgets and tool buttons are set normally. A window outside the desktop moves to
// 100,100 with its size kept. Errors reach the caller.
void LoadIni(QWidget* form, const IniFile& ini, const QString& section, const QRect& desktop);
void LoadIni(QWidget* form, const IniFile& ini, const QString& section);

// Stores geometry and control values; edits that hide their text (password edits) are never
// written. The geometry is written first and the controls' values together after it. A geometry
// write that fails reaches the caller as it is; a failing control write is shown in a box
// ("fout in TKAVUForm.SaveIni: " + message) and then raised as ESaveIniReported, no control's
// value being written.
void SaveIni(QWidget* form, IniFile& ini, const QString& section);

// A SaveIni failure that has already been shown to the user.
class ESaveIniReported : public EIniFileError {
public:
    using EIniFileError::EIniFileError;
};
