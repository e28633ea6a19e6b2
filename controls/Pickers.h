#pragma once

#include "Types.h"

#include <QFrame>
#include <functional>

class IniFile;
class QComboBox;
class QToolButton;
class PickerDialogs;

// What the folder and file pickers share: a combo box with the last ten choices kept in the INI
// file under "fcb_" + objectName + i (section: the window's objectName), a button that opens a
// dialog, and green or red text for a choice that exists or not.
class PickerBase : public QFrame {
    Q_OBJECT
public:
    QComboBox* cb = nullptr;

    // nullptr (the default): the application's INI file.
    void setIniFile(IniFile* ini) { ini_ = ini; }
    // Empty (the default): the objectName of the window, or its class name when it has none.
    void setIniSection(const QString& section) { SubKey = section; }
    QString iniSection() const;
    // nullptr (the default): the platform's dialogs.
    void setDialogs(PickerDialogs* dialogs) { dialogs_ = dialogs; }

    QString GlobalName() const { return FGlobalName; }
    void setGlobalName(const QString& name) { FGlobalName = name; }
    // Set only the folder part of the value (up to and including its last "/").
    QString DefaultMap() const { return FDefaultMap; }
    void setDefaultMap(const QString& path);

    TColor validColor() const { return validColor_; }
    void setValidColor(TColor c) { validColor_ = c; }
    TColor invalidColor() const { return invalidColor_; }
    void setInvalidColor(TColor c) { invalidColor_ = c; }
    bool showsValid() const { return showsValid_; } // the colour in use: the valid one?

    QStringList Items() const;
    void Deselect();
    void setOnResize(std::function<void(QWidget*)> f) { FOnResize = std::move(f); }

    // Loads the history; the first show loads it again, with the properties set by then.
    void loaded();
    virtual void LoadCombobox() = 0;

    QToolButton* button() const { return btn; }

protected:
    PickerBase(QWidget* parent, int height, int buttonWidth, bool editable);
    IniFile& ini() const;
    PickerDialogs& dialogs() const;
    void setChoices(const QStringList& entries); // fills the combo box and selects the first one
    void colour(bool valid);
    virtual void buttonClicked() = 0;

    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

    bool firstload = true;
    bool shown_ = false;
    QToolButton* btn = nullptr;
    QString SubKey;
    std::function<void(QWidget*)> FOnResize;
    QString FDefaultMap;
    QString FGlobalName;

private:
    IniFile* ini_ = nullptr;
    PickerDialogs* dialogs_ = nullptr;
    TColor validColor_;
    TColor invalidColor_;
    bool showsValid_ = false;
    int buttonWidth_;
};

// A folder picker. Texts show as fpath makes them (ending in "/"); relative to RootMap when one is set.
class TMapCombobox : public PickerBase {
    Q_OBJECT
public:
    explicit TMapCombobox(QWidget* parent = nullptr);
    ~TMapCombobox() override;

    void setOnNewMapSelect(std::function<void(TMapCombobox*, const QString&)> f) { FOnNewMapSelect = std::move(f); }
    bool OnlyValidMaps() const { return fOnlyValidMaps; }
    void setOnlyValidMaps(bool on) { fOnlyValidMaps = on; }
    bool AutoColorValidMapname() const { return fAutoColorValidMapname; }
    void setAutoColorValidMapname(bool on) { fAutoColorValidMapname = on; }
    bool ShowFullPath() const { return FShowFullPath; }
    void setShowFullPath(bool on) { FShowFullPath = on; }
    QString Title() const { return FTitle; }
    void setTitle(const QString& title) { FTitle = title; }
    QString RootMap() const { return FRootMap; }
    void setRootMap(const QString& path);

    void LoadCombobox() override;
    void SetNewMap(const QString& fn);
    QString Text() const;              // the normalised text
    void setText(const QString& text); // chooses it when it differs
    QString fpath(const QString& text) const;

protected:
    void buttonClicked() override;

private:
    void updateColour();

    bool FShowFullPath = true;
    std::function<void(TMapCombobox*, const QString&)> FOnNewMapSelect;
    bool fOnlyValidMaps = true;
    bool fAutoColorValidMapname = true;
    QString FTitle;
    QString FRootMap;
};

// A file picker. Texts are file names as chosen; the list is a drop-down list.
class TFileCombobox1 : public PickerBase {
    Q_OBJECT
public:
    explicit TFileCombobox1(QWidget* parent = nullptr);
    ~TFileCombobox1() override;

    void setOnNewFileSelect(std::function<void(TFileCombobox1*, const QString&)> f) { FOnNewFileSelect = std::move(f); }
    bool OnlyValidFiles() const { return fOnlyValidFiles; }
    void setOnlyValidFiles(bool on) { fOnlyValidFiles = on; }
    bool AutoColorValidFilename() const { return fAutoColorValidFilename; }
    void setAutoColorValidFilename(bool on) { fAutoColorValidFilename = on; }
    // "description|pattern|description|pattern..."
    QString filter() const { return Ffilter; }
    void setFilter(const QString& filter) { Ffilter = filter; }

    void LoadCombobox() override;
    void SetNewFilename(const QString& fn);
    void UpdateColor();
    QString Text() const;              // the combo text as it is
    void setText(const QString& text); // selects that entry; the history stays

protected:
    void buttonClicked() override;

private:
    std::function<void(TFileCombobox1*, const QString&)> FOnNewFileSelect;
    QString Ffilter;
    bool fOnlyValidFiles = true;
    bool fAutoColorValidFilename = true;
};
