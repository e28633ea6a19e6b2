#pragma once

#include <QString>

class QWidget;

// The dialogs and message boxes the pickers open. Tests put their own in place.
class PickerDialogs {
public:
    virtual ~PickerDialogs() = default;
    // An empty result means the user cancelled.
    virtual QString chooseFolder(QWidget* parent, const QString& title, const QString& startFolder) = 0;
    // Offers existing files; a name typed for a missing file is confirmed with the user first.
    virtual QString chooseFile(QWidget* parent, const QString& nameFilter, const QString& startFile) = 0;
    virtual void showMessage(QWidget* parent, const QString& caption, const QString& text) = 0;

    // The platform's dialogs.
    static PickerDialogs& standard();
};
