#pragma once

#include <QWidget>

class IniFile;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class TFileCombobox1;
class TGradientPanel;
class TMapCombobox;
class TQVListBox;

// One window with every control of the library, wired to generated data. Its state (geometry, the
// list's widths, columns, filters and sort order, the pickers' histories) lives in its INI file.
class GalleryWindow : public QWidget {
    Q_OBJECT
public:
    GalleryWindow(IniFile& ini, bool lightRows);
    ~GalleryWindow() override;

    TQVListBox* list() const { return list_; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    QWidget* makeListGroup(bool lightRows);
    QWidget* makePickerGroup(bool light);
    void logEvent(const QString& text);
    void saveState();

    IniFile& ini_;
    TQVListBox* list_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListWidget* columns_ = nullptr;
    QLabel* hover_ = nullptr;
    QLabel* selected_ = nullptr;
    TMapCombobox* mapExport_ = nullptr;
    TMapCombobox* mapArchive_ = nullptr;
    TFileCombobox1* fileLog_ = nullptr;
    QPlainTextEdit* events_ = nullptr;
    bool saved_ = false;
};
