#include "LogTableView.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <algorithm>

LogTableModel::LogTableModel(QObject* parent)
    : QAbstractTableModel(parent), table_(std::make_shared<const LogTable>()) {}

void LogTableModel::setTable(std::shared_ptr<const LogTable> table) {
    beginResetModel();
    table_ = table ? std::move(table) : std::make_shared<const LogTable>();
    endResetModel();
}

void LogTableModel::clear() {
    setTable(nullptr);
}

int LogTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : std::max(table_->RowCount() - 1, 0);
}

int LogTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : table_->ColCount();
}

QVariant LogTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    return table_->Cell(index.column(), index.row() + 1);
}

QVariant LogTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Horizontal)
        return table_->Cell(section, 0);
    return section + 1;
}

LogTableView::LogTableView(QWidget* parent) : QTableView(parent), model_(new LogTableModel(this)) {
    setModel(model_);
    setShowGrid(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QHeaderView* rows = verticalHeader();
    rows->setMinimumSectionSize(16);
    rows->setDefaultSectionSize(16);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->hide();
    QHeaderView* columns = horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setMinimumSectionSize(10);
    columns->setHighlightSections(false);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    updateGridColor();
}

// The style draws the grid in the palette's mid colour, which a dark palette keeps close to the cells'
// background; the lines take the lighter midlight colour instead.
void LogTableView::updateGridColor() {
    const QString sheet =
        QStringLiteral("QTableView { gridline-color: %1; }").arg(palette().color(QPalette::Midlight).name());
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
}

void LogTableView::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateGridColor();
}

std::shared_ptr<const CharWidthTable> LogTableView::widthTable() {
    if (!heldWidthTable())
        widths_ = std::make_shared<const CharWidthTable>(font());
    return widths_;
}

std::shared_ptr<const CharWidthTable> LogTableView::heldWidthTable() const {
    return widths_ && widths_->fontDescription() == font().toString() ? widths_ : nullptr;
}

void LogTableView::holdWidthTable(std::shared_ptr<const CharWidthTable> widths) {
    if (widths && widths->fontDescription() == font().toString())
        widths_ = std::move(widths);
}

void LogTableView::SetTable(std::shared_ptr<const LogTable> table, const std::optional<ColumnWidthScan>& scan) {
    model_->setTable(std::move(table));
    applyWidths(scan && scan->columns.size() == std::size_t(model_->columnCount())
                    ? FinishColumnWidths(*scan, fontMetrics())
                    : MeasureColumnWidths(model_->table(), *widthTable(), font()));
}

void LogTableView::Clear() {
    model_->clear();
}

void LogTableView::applyWidths(const std::vector<int>& widths) {
    QHeaderView* columns = horizontalHeader();
    for (int c = 0; c < int(widths.size()); ++c)
        columns->resizeSection(c, widths[std::size_t(c)]);
}

QString LogTableView::SelectedText() const {
    const QItemSelection ranges = selectionModel()->selection();
    if (ranges.isEmpty())
        return QString();
    int top = ranges.first().top(), bottom = ranges.first().bottom();
    int left = ranges.first().left(), right = ranges.first().right();
    for (const QItemSelectionRange& r : ranges) {
        top = std::min(top, r.top());
        bottom = std::max(bottom, r.bottom());
        left = std::min(left, r.left());
        right = std::max(right, r.right());
    }
    QString text;
    const LogTable& t = model_->table();
    const bool whole = ranges.size() == 1; // one rectangle: no cell of it needs asking
    for (int row = top; row <= bottom; ++row) {
        for (int col = left; col <= right; ++col) {
            if (whole || selectionModel()->isSelected(model_->index(row, col)))
                text += t.Cell(col, row + 1);
            text += QLatin1Char('\t');
        }
        text += QLatin1String("\r\n");
    }
    return text;
}

void LogTableView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(SelectedText());
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}
