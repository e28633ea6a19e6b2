#pragma once

#include "ColumnWidths.h"
#include "LogTable.h"

#include <QAbstractTableModel>
#include <QTableView>
#include <memory>
#include <optional>

// The log table as an item model: the table's row 0 (the column names) is the horizontal header,
// its rows 1..N are the model's rows 0..N-1. Cells are read from the table only when they are drawn,
// so a million rows cost no more than the table itself.
class LogTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit LogTableModel(QObject* parent = nullptr);

    const LogTable& table() const { return *table_; }
    void setTable(std::shared_ptr<const LogTable> table);
    // Two columns and two rows of empty cells.
    void clear();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::shared_ptr<const LogTable> table_;
};

// The "Table" page: the log table in rows 16 pixels high with grid lines, range selection and
// resizable columns, the column names in the header. Each column is as wide as its widest text in the
// view's font plus 16 pixels. Ctrl+C copies the selected cells as tab-separated text.
class LogTableView : public QTableView {
    Q_OBJECT
public:
    explicit LogTableView(QWidget* parent = nullptr);

    const LogTable& table() const { return model_->table(); }

    // Shows the table; its column widths come from scan when given (made by another thread with
    // character widths of the view's font), else they are measured here.
    void SetTable(std::shared_ptr<const LogTable> table, const std::optional<ColumnWidthScan>& scan = std::nullopt);
    void Clear();

    // The character widths of the view's font: made now unless held already.
    std::shared_ptr<const CharWidthTable> widthTable();
    // The ones held, or none when none fit the view's font; and a table made elsewhere, kept if it fits.
    std::shared_ptr<const CharWidthTable> heldWidthTable() const;
    void holdWidthTable(std::shared_ptr<const CharWidthTable> widths);
    // The tab-separated text of the selected cells: the rows and columns that the selection spans,
    // every cell followed by TAB, every row by CR LF.
    QString SelectedText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyWidths(const std::vector<int>& widths);
    void updateGridColor();

    LogTableModel* model_;
    std::shared_ptr<const CharWidthTable> widths_;
};
