#pragma once

#include "ColumnLayout.h"
#include "ColumnWidths.h"
#include "LogTable.h"
#include "ReplyText.h"
#include "TableOrder.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QMenu;
class SettingsSaver;
class ValueFilterPopup;

// The log table as an item model: the table's row 0 (the column names) is the horizontal header,
// its data rows are the model's rows, all of them in received order or the ones a sort or filter
// chose, in that order. Cells are read from the table only when they are drawn, so a million rows
// cost no more than the table itself.
class LogTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit LogTableModel(QObject* parent = nullptr);

    const LogTable& table() const { return *table_; }
    const std::shared_ptr<const LogTable>& sharedTable() const { return table_; }
    // The same table with the reply's own characters, shown instead of the table's cells and column
    // names while set; only for the table shown (another is ignored). Nothing: the table's own cells.
    void setOwnTable(const LogTable* forTable, std::shared_ptr<const LogTable> own);
    const std::shared_ptr<const LogTable>& ownTable() const { return own_; }
    // What the view shows: the own table when set, else the table.
    const LogTable& shownTable() const { return own_ ? *own_ : *table_; }
    std::shared_ptr<const LogTable> sharedShownTable() const { return own_ ? own_ : table_; }
    // A new table shows all its rows in received order.
    void setTable(std::shared_ptr<const LogTable> table);
    // Two columns and two rows of empty cells.
    void clear();

    // The data rows (1..rowCount()-1) to show, in view order; nothing: all, in received order.
    void setRows(std::optional<std::vector<int>> rows);
    bool rowsMapped() const { return rows_.has_value(); }
    // The table row that model row `row` shows, and the model row of a table row (-1 when not shown).
    int tableRow(int row) const { return rows_ ? (*rows_)[std::size_t(row)] : row + 1; }
    int modelRow(int tableRow) const;
    // Columns whose header is marked as filtered by value.
    void setFilteredColumns(std::vector<bool> filtered);
    // Columns of numbers, drawn aligned to the right; for the table shown (others are ignored).
    void setNumberColumns(const LogTable* table, std::vector<bool> numbers);
    bool isNumberColumn(int column) const {
        return column >= 0 && std::size_t(column) < numbers_.size() && numbers_[std::size_t(column)];
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::shared_ptr<const LogTable> table_;
    std::shared_ptr<const LogTable> own_;
    std::optional<std::vector<int>> rows_;
    std::vector<int> modelRows_; // table row -> model row, -1 when hidden; empty while not mapped
    std::vector<bool> filtered_;
    std::vector<bool> numbers_;
};

// The "Table" page's grid: the log table in rows 16 pixels high with grid lines, range selection and
// resizable columns, the column names in the header. Each column is as wide as its widest text in the
// view's font plus 16 pixels.
//
// The view can differ from the table without changing it (exports and the TSF text read the table):
// a click on a header sorts by that column (ascending, descending, received order again, with the
// header's arrow); a search text and per-column value filters hide rows; columns can be dragged to
// another place and hidden from the header's context menu, and that layout is kept in the settings
// (ColumnLayout). Sort, search and value filters go by column name and stay for the next table. Tables
// larger than kSyncRows are sorted and filtered on a worker thread, the window staying responsive.
//
// "Show the reply's own characters" (context menu, kept in the settings) shows the cells and column
// names as the reply has them rather than with "_" for every character above 127, and quotes plain;
// the table itself, and so its TSF text and the exports, stay as they are. The own characters are
// read from the reply again on a worker thread; until then the cells show the table's text.
//
// Ctrl+C copies the selected cells as shown; the context menu also copies all the rows in view.
// Selection: a "row" is a data row of the table (1..rowCount()-1) in received order.
class LogTableView : public QTableView {
    Q_OBJECT
public:
    static constexpr int kSyncRows = 20000;
    // Columns with more distinct values than this get no value list.
    static constexpr int kValueListLimit = 10000;
    // A selection kept over a new order in more pieces than this is dropped instead.
    static constexpr std::size_t kMaxSelectionRanges = 20000;

    explicit LogTableView(QWidget* parent = nullptr);
    ~LogTableView() override;

    const LogTable& table() const { return model_->table(); }
    LogTableModel* tableModel() const { return model_; }

    // Shows the table; its column widths come from scan when given (made by another thread with
    // character widths of the view's font), else they are measured here.
    void SetTable(std::shared_ptr<const LogTable> table, const std::optional<ColumnWidthScan>& scan = std::nullopt);
    void clearAll();
    // Whether a table from a reply is shown (not the empty one of Clear).
    bool hasTable() const { return hasTable_; }

    // The character widths of the view's font: made now unless held already.
    std::shared_ptr<const CharWidthTable> widthTable();
    // The ones held, or none when none fit the view's font; and a table made elsewhere, kept if it fits.
    std::shared_ptr<const CharWidthTable> heldWidthTable() const;
    void holdWidthTable(std::shared_ptr<const CharWidthTable> widths);

    // Where the column layout and the own-characters choice are read from (now) and written to at
    // each change; none: not kept.
    void setSettings(SettingsSaver* settings);

    // Where the reply of the table shown is found (its text as UTF-8), for its own characters.
    void setReplySource(std::function<ReplyText()> source);
    void setShowOwnCharacters(bool on);
    bool showOwnCharacters() const { return showOwn_; }
    // The own characters are being read from the reply.
    bool ownCharactersPending() const { return ownPending_; }
    const ColumnLayout& columnLayout() const { return layout_; }

    // The view's order and filters.
    void sortBy(int column, ViewSortDir dir);
    int sortColumn() const; // -1 in received order
    ViewSortDir sortDir() const { return sortColumn() < 0 ? ViewSortDir::Received : sortDir_; }
    void setSearchText(const QString& text); // a large table applies it after a short pause in typing
    const QString& searchText() const { return search_; }
    void setHiddenValues(int column, const QStringList& values);
    QStringList hiddenValues(int column) const;
    // A sort or filter is being worked out on the worker thread.
    bool busy() const { return appliedGeneration_ != generation_; }
    int visibleRowCount() const { return model_->rowCount(); }
    int totalRowCount() const { return std::max(table().rowCount() - 1, 0); }

    // Columns: shown or hidden, and back to the default layout ("Reset columns", which also hides the
    // columns of earlier replies until the next table and emits the column list without them).
    void setColumnShown(int column, bool shown);
    void resetColumns();
    // The shown columns in view order.
    std::vector<int> shownColumns() const;

    // The tab-separated text of the selected cells as shown: the rows and shown columns the selection
    // spans in view order, every cell followed by TAB, every row by CR LF.
    QString selectedText() const;
    // The header and every row in view, with the shown columns, in the same format.
    QString visibleRowsText() const;
    void copyVisibleRows();

    // The table rows of the selected cells, ascending.
    QList<int> selectedRows() const;

    // The context menus and the value filter, as a right click opens them.
    QMenu* headerMenu(int column);
    QMenu* tableMenu();
    ValueFilterPopup* openValueFilter(int column);

public slots:
    // Selects these table rows (those in view) without emitting selectedRowsChanged, and scrolls the
    // first of them into view.
    void selectRows(const QList<int>& rows);

signals:
    // The user changed the selection: the table rows of the selected cells, ascending.
    void selectedRowsChanged(const QList<int>& rows);
    // The rows in view changed (sort, filter, new table), or a worker started on them.
    void rowsChanged();
    // "Reset columns": the column list that keeps only the columns of this table.
    void columnListReset(const ColumnList& columns);
    // The table the view shows changed between the table's cells and the reply's own characters:
    // the table shown now (the own table, or the table itself).
    void shownTableChanged(std::shared_ptr<const LogTable> shown);
    // The same, when the user switched the choice (not when a new table came): the map's titles follow.
    void shownCharactersChosen(std::shared_ptr<const LogTable> shown);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct RowsResult;
    QString columnName(int column) const { return table().Cell(column, 0); }
    QStringList columnNames() const;
    void applyWidths(const std::vector<int>& widths);
    void updateGridColor();
    void applyLayout();
    void saveLayout();
    void headerClicked(int section);
    void headerMoved(int from, int to);
    void updateSortIndicator();
    void updateFilterMarks();
    RowFilter currentFilter() const;
    void refreshRows();
    void applyRows(RowsResult result);
    void reselect(const QList<int>& rows, const std::vector<int>& columns, bool scroll = true);
    void findNumberColumns();
    void readOwnCharacters();
    void userSelectionChanged();
    const TextOrder& textOrder() const;

    LogTableModel* model_;
    std::shared_ptr<const CharWidthTable> widths_;
    bool hasTable_ = false;

    SettingsSaver* settings_ = nullptr;
    ColumnLayout layout_;
    std::set<int> unused_; // columns of earlier replies hidden by "Reset columns" until the next table
    bool applyingLayout_ = false;

    QString sortName_; // empty: received order
    ViewSortDir sortDir_ = ViewSortDir::Received;
    QString search_;
    std::map<QString, std::set<std::string, std::less<>>> hiddenValues_; // case-folded column name -> texts
    QTimer searchTimer_;
    int generation_ = 0;
    int appliedGeneration_ = 0;
    // The last sort worked out, for filters that change while the order does not.
    struct OrderKey {
        const LogTable* table = nullptr;
        int column = -1;
        ViewSortDir dir = ViewSortDir::Received;
        bool operator==(const OrderKey&) const = default;
    };
    OrderKey orderKey_;
    OrderKey shownKey_; // the order of the rows in view
    std::shared_ptr<const std::vector<int>> order_;
    mutable std::unique_ptr<TextOrder> textOrder_;

    std::function<ReplyText()> replySource_;
    bool showOwn_ = false;
    bool ownPending_ = false;
    bool chosen_ = false; // the user switched the choice; the next shown table answers it

    QPointer<ValueFilterPopup> valuePopup_;
    bool applyingSelection_ = false;
    QList<int> lastSelection_;
};
