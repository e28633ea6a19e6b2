#pragma once

#include "RowOrder.h"
#include "Types.h"

#include <QFrame>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class IniFile;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPainter;
class FilterPopup;
class QVHeader;
class QVRows;

class TQVListBox;

// Owner-draw state of a row.
enum OwnerDrawStateFlag : unsigned { odSelected = 1u, odFocused = 2u };
using OwnerDrawState = unsigned;

// A colour handed to DrawNextField that stands for the row's own text or background colour.
constexpr TColor clRowDefault = 1;

// Called once by an OnDrawField handler with the column's text; alignment "R" right-aligns.
using TDrawNextField = std::function<void(const QString& aStr, QChar aAlign, TColor aFC, TColor aBC)>;
// Supplies the text of one field. aInx is the row being drawn, or -1 when the text is asked for
// sorting, searching or filtering.
using TOnDrawField = std::function<void(TQVListBox* Sender, int aInx, int aDataInx, int aColumn,
                                        const TDrawNextField& DrawNextField, OwnerDrawState State)>;
using TSortNextField = std::function<void(const QString& aStr)>;
using TOnSortField =
    std::function<void(TQVListBox* Sender, int aInx, int aColumn, const TSortNextField& SortNextField)>;
using TOnSelect = std::function<void(TQVListBox* Sender, int aDataInx)>;
// aX, aY are relative to the cell's top-left corner; aRect is the cell in list coordinates.
using TLBOnMouseMove = std::function<void(TQVListBox* Sender, Qt::KeyboardModifiers aShift, int aX, int aY, int aRow,
                                          int aCol, int aDataInx, const QRect& aRect)>;
using ListMouseButton = std::function<void(TQVListBox* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers aShift,
                                            int aX, int aY, int aRow, int aCol, int aDataInx, const QRect& aRect)>;
using TCustomFieldDraw = std::function<void(TQVListBox* Sender, int aIndex, int aDataIndex, int aColumn,
                                            const QRect& aRect, QPainter* aCanvas, OwnerDrawState State)>;
using ListNotify = std::function<void(TQVListBox* Sender)>;

// A column of the list: its header caption and width.
struct QVColumn {
    QString caption;
    int width = 100;
};

// A multi-column list over data that the owner keeps: the owner says how many items there are and
// supplies each field's text through OnDrawField. Only the rows in view are ever drawn. Rows can be
// sorted by any column (left click on its header), hidden by a search text and by per-column value
// filters (right click on a header), and columns switched off in an attached column selector.
// Column widths, visible columns and filters live in the INI file under the control's objectName,
// in the section named after its window.
//
// Set up the columns, name and attachments, then call loaded() once (the first show does it when
// the owner did not).
class TQVListBox : public QFrame {
    Q_OBJECT
public:
    explicit TQVListBox(QWidget* parent = nullptr);
    ~TQVListBox() override;

    // Settings: nullptr (the default) means the application's INI file.
    void setIniFile(IniFile* ini) { ini_ = ini; }
    // Empty (the default): the objectName of the window, or its class name when it has none.
    void setIniSection(const QString& section) { iniSection_ = section; }
    QString iniSection() const;

    void setSections(const QList<QVColumn>& columns);
    QList<QVColumn> Sections() const;
    int columnCount() const;

    // Reads widths, visible columns and filters from the INI file and lays the columns out.
    void loaded();
    bool isLoaded() const { return loaded_; }

    void setOnDrawField(TOnDrawField f) { FOnDrawfield = std::move(f); }
    void setOnSortField(TOnSortField f) { FOnSortField = std::move(f); }
    void setOnSelect(TOnSelect f) { FOnSelect = std::move(f); }
    void setOnMouseMove(TLBOnMouseMove f) { FLBOnMouseMove = std::move(f); }
    void setOnMouseDown(ListMouseButton f) { FLBOnMouseDown = std::move(f); }
    void setOnMouseUp(ListMouseButton f) { FLBOnMouseUp = std::move(f); }
    void setOnMouseEnter(ListNotify f) { FOnMouseEnter = std::move(f); }
    void setOnMouseLeave(ListNotify f) { FOnMouseLeave = std::move(f); }
    void setOnResize(ListNotify f) { fOnResize = std::move(f); }
    // Errors while drawing arrive here as "Error in ListdrawItem\r\n" + message (default: a warning).
    void setOnDrawError(std::function<void(const QString& message)> f) { onDrawError_ = std::move(f); }

    // Attached controls (not owned): a check list of the columns and a search box.
    QListWidget* ColumnSelector() const { return FColumnSelector; }
    void setColumnSelector(QListWidget* selector);
    QLineEdit* SearchEdit() const { return FSearchEdit; }
    void setSearchEdit(QLineEdit* edit);

    TColor SelectBGColor() const { return FSelectColor; }
    void setSelectBGColor(TColor c);
    TColor SelectTextColor() const { return FSelectTextColor; }
    void setSelectTextColor(TColor c);
    TColor BGColor() const { return FBGColor; }
    void setBGColor(TColor c); // also sets the field frame colour
    TColor TextColor() const { return FTextColor; }
    void setTextColor(TColor c);
    TColor borderColor() const { return colBorder; }
    int ItemHeight() const;
    void setItemHeight(int h);
    void setHint(const QString& hint);

    int Count() const { return fCount; }
    void setCount(int n); // a different value re-sorts
    int ItemIndex() const;
    void setItemIndex(int row);
    int ItemIndexX() const; // data index of the selected row, -1 when none
    void setItemIndexX(int dataInx);
    int SelectedX() const { return FSelectedX; }
    int rowCount() const;
    int topRow() const;

    QString SearchString() const { return FSearchString; }
    void setSearchString(const QString& s); // applied at once
    bool SearchStringCaseSensitive() const { return FSearchStringCaseSensitive; }
    void setSearchStringCaseSensitive(bool on);

    int sortColumn() const { return fSortCol; }
    TSortDir sortDir() const { return fSortDir; }
    void Sort(int aColumn, TSortDir aSortDir);

    QString filterString(int column) const;
    void setFilterString(int column, const QString& filter); // stores it and re-sorts

    void GetLBInxArr(std::vector<int>& ia) const { ia = lbInxArr; }
    void Invalidate();
    void Scroll(int i);
    void PanelResize();

    TCustomFieldDraw customFieldDraw(int column) const;
    void setCustomFieldDraw(int column, TCustomFieldDraw painter);

    // The value filter pop-up of a column, as a right click on its header opens it.
    void openFilterPopup(int column);
    FilterPopup* filterPopup() const { return clb; }
    QWidget* headerWidget() const;
    QWidget* rowsWidget() const;

signals:
    void clicked();
    void doubleClicked();

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    IniFile& ini() const;
    QString fieldText(int dataInx, int column) const;
    RowOrderRequest orderRequest() const;
    void SortListbox();
    void SetColumnWidths();
    bool columnChecked(int column) const;
    void fillColumnSelector();
    void readFilters();
    QString filterKey(int column) const;
    void updateSelectedX(int dataInx);

    void drawHeaderSection(QPainter& p, int section, const QRect& rect, bool pressed);
    void drawRow(QPainter& p, int row, const QRect& rect, bool selected);
    void drawRowFields(QPainter& p, int row, int dataInx, const QRect& rowRect, OwnerDrawState state);
    void beforeHeaderPaint();
    void headerClicked(int section, Qt::MouseButton button, QPoint pos);
    void filterMarksChanged();
    void selectorItemChanged(QListWidgetItem* item);
    void searchTextChanged(const QString& text);
    void showSearchLook(bool placeholder);
    bool lookUpCell(QPoint pos, int& row, int& col, int& dataInx, QRect& cell);
    void rowsMouse(QMouseEvent* e, int kind);
    void setMouseIn(bool in);

    IniFile* ini_ = nullptr;
    QString iniSection_;
    bool loaded_ = false;
    QString lastWrittenWidths_;
    std::function<void(const QString&)> onDrawError_;
    mutable std::unique_ptr<TextOrder> textOrder_;

    bool GuiBlock = true;
    TColor colBorder = 0;
    TOnSelect FOnSelect;
    TOnDrawField FOnDrawfield;
    int fCount = -1;
    int fSortCol = 0;
    TSortDir fSortDir = TSortDir::sdUp;
    QStringList fFilterStrings;
    QVRows* lb = nullptr;
    QVHeader* hc = nullptr;
    std::vector<int> lbInxArr;
    TOnSortField FOnSortField;
    int FilterInx = -1;
    FilterPopup* clb = nullptr;
    std::vector<TCustomFieldDraw> CustomFieldDrawArr;
    TLBOnMouseMove FLBOnMouseMove;
    ListMouseButton FLBOnMouseDown;
    ListMouseButton FLBOnMouseUp;
    ListNotify fOnResize;
    int LastMouseX = -1;
    int LastMouseY = -1;
    ListNotify FOnMouseEnter;
    ListNotify FOnMouseLeave;
    bool FMouseIn = false;
    int FSelectedX = -1;
    TColor FSelectColor;
    TColor FSelectTextColor;
    TColor FTextColor;
    TColor FBGColor;
    bool firstrun = true;
    bool UpdSearchReq = false;
    QString FSearchString;
    bool FSearchStringCaseSensitive = false;
    QLineEdit* FSearchEdit = nullptr;
    QListWidget* FColumnSelector = nullptr;
    std::vector<int> colwidths;
};
