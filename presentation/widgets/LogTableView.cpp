/*
 * Presents a LogTable in a Qt table view. The model maps view rows to table rows through an
 * optional row list, and can show a second "own characters" table in place of the table's cells.
 * The view creates and drives the model: SetTable resets the view's state, sets column widths,
 * applies the saved column layout, then works out the shown rows, the number columns and the
 * own-characters table. The larger jobs run on the worker thread, and their results are checked
 * against the current table or generation before they are applied. Sort, search and value filters
 * all lead to refreshRows, whose result applyRows installs while carrying the user's selection
 * across.
 */
#include "LogTableView.h"

#include "BackgroundRelease.h"
#include "BackgroundTask.h"
#include "Exceptions.h"
#include "IniFile.h"
#include "OwnCharacters.h"
#include "SettingsSaver.h"
#include "ValueFilterPopup.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <utility>

// ---- Model ------------------------------------------------------------------------------------

LogTableModel::LogTableModel(QObject* parent)
    : QAbstractTableModel(parent), table_(std::make_shared<const LogTable>()) {}

// A null table becomes an empty LogTable, so table_ is never null and rowCount, columnCount and
// modelRow can always dereference it. Every row map and every column mark is cleared inside the
// reset, so no view ever sees them paired with the wrong table.
void LogTableModel::setTable(std::shared_ptr<const LogTable> table) {
    beginResetModel();
    // std::exchange installs the new table and hands the old one to ReleaseInBackground in one
    // step.
    ReleaseInBackground(std::exchange(table_, table ? std::move(table) : std::make_shared<const LogTable>()));
    ReleaseInBackground(std::move(own_));
    own_.reset();
    rows_.reset();
    modelRows_.clear();
    filtered_.clear();
    numbers_.clear();
    endResetModel();
}

void LogTableModel::clear() {
    setTable(nullptr);
}

// Ignored when forTable is not the current table, so a result worked out for a table that has
// since been replaced never attaches to its successor. Setting the same pointer again is a no-op.
// The cells and the horizontal header both read from shownTable, so both are told to repaint.
void LogTableModel::setOwnTable(const LogTable* forTable, std::shared_ptr<const LogTable> own) {
    if (forTable != table_.get() || own == own_)
        return;
    own_ = std::move(own);
    // index(rowCount() - 1, …) on an empty model would be invalid, hence the guard.
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DisplayRole});
    if (columnCount() > 0)
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

// rows_ gives the table row of each model row; modelRows_ is its inverse, with one entry per table
// row and -1 for rows not shown. Example: a table of 5 rows (header plus 4) and rows_ = {3, 1}
// give modelRows_ = {-1, 1, -1, 0, -1}. Each entry of rows_ must lie in [0, table rowCount).
void LogTableModel::setRows(std::optional<std::vector<int>> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    modelRows_.clear();
    if (rows_) {
        // max(…, 1) keeps the inverse map non-empty even for a table without rows.
        modelRows_.assign(std::size_t(std::max(table_->rowCount(), 1)), -1);
        for (std::size_t i = 0; i < rows_->size(); ++i)
            modelRows_[std::size_t((*rows_)[i])] = int(i);
    }
    endResetModel();
}

// Table row 0 holds the column names and is never a model row; a row outside the table also gives
// -1.
int LogTableModel::modelRow(int tableRow) const {
    if (tableRow < 1 || tableRow >= table_->rowCount())
        return -1;
    // Without a row list, model rows follow the table one behind: table row 1 is model row 0.
    return rows_ ? modelRows_[std::size_t(tableRow)] : tableRow - 1;
}

// Only the header shows these marks, so only the header is told.
void LogTableModel::setFilteredColumns(std::vector<bool> filtered) {
    if (filtered == filtered_)
        return;
    filtered_ = std::move(filtered);
    if (columnCount() > 0)
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

// The same stale-table guard as setOwnTable, since this also arrives from the worker thread. Only
// the alignment role changes, so the text is not refetched.
void LogTableModel::setNumberColumns(const LogTable* table, std::vector<bool> numbers) {
    if (table != table_.get() || numbers == numbers_)
        return;
    numbers_ = std::move(numbers);
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::TextAlignmentRole});
}

int LogTableModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    // Without a row list, the model has every table row but the header row. The max keeps a table
    // with no rows at all at 0 rather than -1.
    return rows_ ? int(rows_->size()) : std::max(table_->rowCount() - 1, 0);
}

int LogTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : table_->colCount();
}

QVariant LogTableModel::data(const QModelIndex& index, int role) const {
    // Alignment is answered before the role filter below, which would otherwise turn it away.
    if (index.isValid() && role == Qt::TextAlignmentRole && isNumberColumn(index.column()))
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    // Cells are read from shownTable, so the own-characters table shows as soon as it is set.
    return shownTable().Cell(index.column(), tableRow(index.row()));
}

QVariant LogTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // A column counts as filtered only when filtered_ has an entry for it, so a vector shorter
    // than the column count marks nothing beyond its end.
    const bool filtered = orientation == Qt::Horizontal && section >= 0 && std::size_t(section) < filtered_.size() &&
                          filtered_[std::size_t(section)];
    if (role == Qt::FontRole && filtered) {
        QFont font;
        font.setItalic(true);
        font.setUnderline(true);
        return font;
    }
    if (role == Qt::ToolTipRole && filtered)
        return tr("Some values of this column are filtered out (right click to change)");
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Horizontal)
        return shownTable().Cell(section, 0);
    // Vertical labels give the row's table row number; sections outside the model fall back to
    // section + 1.
    return section >= 0 && section < rowCount() ? tableRow(section) : section + 1;
}

// ---- View -------------------------------------------------------------------------------------

struct LogTableView::RowsResult {
    int generation = 0;
    // The table, column and direction the order was sorted by; comparing it with orderKey_ tells
    // whether order can be reused.
    OrderKey key;
    // Every table row in sorted order, before filtering; kept in order_ for later requests with
    // the same key.
    std::shared_ptr<const std::vector<int>> order;
    std::optional<std::vector<int>> rows; // nothing: all, in received order
};

// The model is parented to the view, so it lives exactly as long as the view.
LogTableView::LogTableView(QWidget* parent) : QTableView(parent), model_(new LogTableModel(this)) {
    setModel(model_);
    setShowGrid(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* rows = verticalHeader();
    rows->setMinimumSectionSize(16);
    // Fixed 16-pixel rows and a hidden row header.
    rows->setDefaultSectionSize(16);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->hide();
    QHeaderView* columns = horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setMinimumSectionSize(10);
    columns->setHighlightSections(false);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setSectionsMovable(true);
    columns->setSectionsClickable(true);
    columns->setSortIndicatorShown(true);
    // Section -1 shows no sort indicator until a sort is chosen.
    columns->setSortIndicator(-1, Qt::AscendingOrder);
    columns->setContextMenuPolicy(Qt::CustomContextMenu);
    // A click on a header sorts; it does not select the column.
    disconnect(columns, SIGNAL(sectionPressed(int)), this, SLOT(selectColumn(int)));
    // These calls remove the header-to-column selection connections that QTableView makes itself;
    // disconnect leaves things as they are when no such connection exists.
    disconnect(columns, SIGNAL(sectionEntered(int)), this, SLOT(_q_selectColumn(int)));
    connect(columns, &QHeaderView::sectionClicked, this, &LogTableView::headerClicked);
    // Only the visual positions are passed on; the logical index of the moved section is not used.
    connect(columns, &QHeaderView::sectionMoved, this, [this](int, int from, int to) { headerMoved(from, to); });
    connect(columns, &QHeaderView::customContextMenuRequested, this, [this](const QPoint& pos) {
        // logicalIndexAt gives -1 outside any section, which headerMenu treats as "only the
        // columns".
        headerMenu(horizontalHeader()->logicalIndexAt(pos))->popup(horizontalHeader()->mapToGlobal(pos));
    });
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { tableMenu()->popup(viewport()->mapToGlobal(pos)); });
    // selectionModel() is the one setModel created, so this connection must come after setModel.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &LogTableView::userSelectionChanged);
    searchTimer_.setSingleShot(true);
    // The single-shot timer restarts on each setSearchText call, so refreshRows runs once, 200 ms
    // after the last keystroke.
    searchTimer_.setInterval(200);
    connect(&searchTimer_, &QTimer::timeout, this, &LogTableView::refreshRows);
    updateGridColor();
}

LogTableView::~LogTableView() = default;

// The style draws the grid in the palette's mid colour, which a dark palette keeps close to the cells'
// background; the lines take the lighter midlight colour instead.
void LogTableView::updateGridColor() {
    // The sheet is set only when it differs, so a palette change that leaves the colour alone does
    // not restyle the widget again.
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

// Built lazily and rebuilt whenever the font description no longer matches the held table.
std::shared_ptr<const CharWidthTable> LogTableView::widthTable() {
    if (!heldWidthTable())
        widths_ = std::make_shared<const CharWidthTable>(font());
    return widths_;
}

// A held table measured for another font counts as absent.
std::shared_ptr<const CharWidthTable> LogTableView::heldWidthTable() const {
    return widths_ && widths_->fontDescription() == font().toString() ? widths_ : nullptr;
}

// A table from elsewhere is kept only if it was measured for the current font.
void LogTableView::holdWidthTable(std::shared_ptr<const CharWidthTable> widths) {
    if (widths && widths->fontDescription() == font().toString())
        widths_ = std::move(widths);
}

void LogTableView::SetTable(std::shared_ptr<const LogTable> table, const std::optional<ColumnWidthScan>& scan) {
    // valuePopup_ is closed first, because its value list came from the old table.
    if (valuePopup_) // its list belongs to the old table
        valuePopup_->close();
    hasTable_ = true;
    // The remaining resets drop the sort cache, the hidden empty columns and the selection memory
    // that belonged to the old table.
    chosen_ = false; // the new table's map comes with it
    unused_.clear();
    lastSelection_.clear();
    orderKey_ = {};
    shownKey_ = {};
    order_.reset();
    model_->setTable(std::move(table));
    // A pre-computed scan is used only when it covers exactly the new column count. A scan of 7
    // columns for an 8-column table falls back to measuring now.
    applyWidths(scan && scan->columns.size() == std::size_t(model_->columnCount())
                    ? finishColumnWidths(*scan, fontMetrics())
                    : measureColumnWidths(model_->table(), *widthTable(), font()));
    // Layout comes after the model reset, so the header has the new sections. Rows come after the
    // filter marks, and the number columns and own characters come last, since these may start
    // work on the worker thread.
    applyLayout();
    updateFilterMarks();
    refreshRows();
    findNumberColumns();
    readOwnCharacters();
}

// Which columns hold numbers, read from every cell: at once for a small table, else on the worker
// thread, the columns turning right-aligned when it is done.
void LogTableView::findNumberColumns() {
    // The worker lambda holds the table by shared pointer. The reply passes table.get(), so
    // setNumberColumns drops it if another table has come meanwhile.
    const std::shared_ptr<const LogTable> table = model_->sharedTable();
    if (totalRowCount() <= kSyncRows) {
        model_->setNumberColumns(table.get(), numberColumns(*table));
        return;
    }
    runInBackground<std::vector<bool>>(
        this, [table] { return numberColumns(*table); },
        [this, table](std::vector<bool> numbers) { model_->setNumberColumns(table.get(), std::move(numbers)); });
}

void LogTableView::clearAll() {
    if (valuePopup_)
        valuePopup_->close();
    hasTable_ = false;
    ownPending_ = false;
    chosen_ = false;
    unused_.clear();
    lastSelection_.clear();
    orderKey_ = {};
    shownKey_ = {};
    order_.reset();
    // Bumping the generation voids any rows result still running, since the reply in refreshRows
    // checks it. appliedGeneration_ is set equal, so nothing counts as pending.
    ++generation_;
    appliedGeneration_ = generation_;
    model_->clear();
    applyLayout();
    updateSortIndicator();
    emit rowsChanged();
}

void LogTableView::applyWidths(const std::vector<int>& widths) {
    // widths are indexed by logical column.
    QHeaderView* columns = horizontalHeader();
    for (int c = 0; c < int(widths.size()); ++c)
        columns->resizeSection(c, widths[std::size_t(c)]);
}

// Names in logical column order, as applyLayout and ColumnLayout expect them.
QStringList LogTableView::columnNames() const {
    QStringList names;
    for (int c = 0; c < table().colCount(); ++c)
        names << columnName(c);
    return names;
}

const TextOrder& LogTableView::textOrder() const {
    // Built once, for the view's locale at first use.
    if (!textOrder_)
        textOrder_ = std::make_unique<TextOrder>(locale());
    return *textOrder_;
}

// ---- The reply's own characters ----------------------------------------------------------------

void LogTableView::setReplySource(std::function<ReplyText()> source) {
    replySource_ = std::move(source);
}

void LogTableView::setShowOwnCharacters(bool on) {
    // The choice is saved to the ini at once. chosen_ is set only when a table is shown, so
    // shownCharactersChosen fires once the resulting table is known.
    if (on == showOwn_)
        return;
    showOwn_ = on;
    if (settings_)
        settings_->save([on](IniFile& ini) { ini.writeBool(ColumnLayout::kSection, ownCharactersKey(), on); });
    chosen_ = hasTable_;
    readOwnCharacters();
}

// The table with the reply's own characters, read on the worker thread while the table's own cells
// show; dropped when the choice is off.
void LogTableView::readOwnCharacters() {
    const std::shared_ptr<const LogTable> table = model_->sharedTable();
    // An empty reply stands for "nothing to read": the choice is off, no table is shown, or no
    // source is set.
    const ReplyText reply = showOwn_ && hasTable_ && replySource_ ? replySource_() : ReplyText();
    if (reply.isEmpty()) {
        ownPending_ = false;
        const bool had = model_->ownTable() != nullptr;
        model_->setOwnTable(table.get(), nullptr);
        // The rows are refreshed only if an own table was shown, because sort and filters ran on
        // its text.
        if (had) {
            refreshRows();
            emit shownTableChanged(table);
        }
        // std::exchange makes shownCharactersChosen fire at most once per choice.
        if (std::exchange(chosen_, false))
            emit shownCharactersChosen(table);
        return;
    }
    // ownPending_ marks a read in flight until the reply below, or until readOwnCharacters runs
    // again with an empty reply.
    ownPending_ = true;
    runInBackground<std::shared_ptr<const LogTable>>(
        this, [table, bytes = reply.utf8()] { return ownCharacterTable(bytes, *table); },
        [this, table](std::shared_ptr<const LogTable> own) {
            if (table != model_->sharedTable() || !showOwn_)
                return; // a newer table, or the choice went off meanwhile
            ownPending_ = false;
            model_->setOwnTable(table.get(), own);
            // With an own table, sort and filters are run again on its text. With none, the cells
            // fall back to the table's own.
            if (own)
                refreshRows();
            emit shownTableChanged(model_->sharedShownTable());
            if (std::exchange(chosen_, false))
                emit shownCharactersChosen(model_->sharedShownTable());
        });
}

// ---- Column layout ----------------------------------------------------------------------------

void LogTableView::setSettings(SettingsSaver* settings) {
    settings_ = settings;
    if (!settings_)
        return;
    // A read error is logged and leaves the defaults in place. The layout is still applied and the
    // own characters are still read.
    try {
        layout_.load(settings_->ini());
        showOwn_ = settings_->ini().readBool(ColumnLayout::kSection, ownCharactersKey(), false);
    } catch (const Exception& e) {
        qWarning("table columns not read: %s", qUtf8Printable(e.message()));
    }
    applyLayout();
    readOwnCharacters();
}

void LogTableView::saveLayout() {
    // Without settings the layout stays in memory only.
    if (settings_)
        settings_->save([this](IniFile& ini) { layout_.save(ini); });
}

// The header's sections in the layout's order, hidden as it says.
void LogTableView::applyLayout() {
    // applyingLayout_ keeps headerMoved from recording the moves made here as user moves.
    applyingLayout_ = true;
    const QStringList names = columnNames();
    std::vector<int> order(std::size_t(names.size()));
    for (int c = 0; c < names.size(); ++c)
        order[std::size_t(c)] = c; // the empty table of Clear shows its columns as they are
    if (hasTable_)
        order = layout_.viewOrder(names);
    QHeaderView* header = horizontalHeader();
    // Sections are placed left to right, each at visual v. Those left of v are already in place,
    // so each move pulls a section from the right. Example: order {2, 0, 1} from [0, 1, 2]: v = 0
    // moves column 2 from visual 2 to 0, giving [2, 0, 1]; v = 1 and v = 2 are then already in
    // place.
    for (int v = 0; v < int(order.size()); ++v) {
        const int from = header->visualIndex(order[std::size_t(v)]);
        if (from != v)
            header->moveSection(from, v);
    }
    for (int c = 0; c < names.size(); ++c)
        header->setSectionHidden(c, hasTable_ && (layout_.isHidden(names[c]) || unused_.contains(c)));
    applyingLayout_ = false;
}

void LogTableView::headerMoved(int from, int to) {
    // Moves made by applyLayout, or made while no table is shown, are not recorded.
    if (applyingLayout_ || !hasTable_)
        return;
    layout_.move(columnNames(), from, to);
    saveLayout();
}

void LogTableView::setColumnShown(int column, bool shown) {
    if (column < 0 || column >= model_->columnCount())
        return;
    // An explicit choice by the user overrides the unused mark that resetColumns set.
    unused_.erase(column);
    horizontalHeader()->setSectionHidden(column, !shown);
    layout_.setHidden(columnName(column), !shown);
    saveLayout();
    if (!search_.isEmpty())
        refreshRows(); // the search looks only in the shown columns
}

void LogTableView::resetColumns() {
    ColumnList columns;
    ::resetColumns(table(), columns, layout_);
    saveLayout();
    unused_.clear();
    if (hasTable_) {
        // Columns whose name does not appear in columnsInUse, compared case-insensitively, are
        // marked unused and are hidden by applyLayout.
        const QStringList inUse = columnsInUse(table());
        for (int c = 0; c < table().colCount(); ++c)
            if (!inUse.contains(columnName(c), Qt::CaseInsensitive))
                unused_.insert(c);
    }
    applyLayout();
    if (!search_.isEmpty())
        refreshRows();
    emit columnListReset(columns);
}

std::vector<int> LogTableView::shownColumns() const {
    // Logical indexes of the shown sections, in the order the header shows them.
    std::vector<int> columns;
    const QHeaderView* header = horizontalHeader();
    for (int v = 0; v < header->count(); ++v) {
        const int c = header->logicalIndex(v);
        if (!header->isSectionHidden(c))
            columns.push_back(c);
    }
    return columns;
}

// ---- Sort, search and value filters -----------------------------------------------------------

int LogTableView::sortColumn() const {
    // The sort is held by column name, compared case-insensitively, so it carries over to a new
    // table whose columns are in another order. If no column has that name, the result is -1; if
    // several do, the first one wins.
    if (sortName_.isEmpty() || sortDir_ == ViewSortDir::Received)
        return -1;
    for (int c = 0; c < table().colCount(); ++c)
        if (columnName(c).compare(sortName_, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

void LogTableView::headerClicked(int section) {
    if (!hasTable_ || section < 0)
        return;
    // A click on the sorted column steps to the next direction; a click on any other column starts
    // ascending.
    sortBy(section, section == sortColumn() ? nextSortDir(sortDir_) : ViewSortDir::Ascending);
}

void LogTableView::sortBy(int column, ViewSortDir dir) {
    // An invalid column or the Received direction clears both the name and the direction, so
    // sortColumn returns -1.
    const bool valid = column >= 0 && column < table().colCount() && dir != ViewSortDir::Received;
    sortName_ = valid ? columnName(column) : QString();
    sortDir_ = valid ? dir : ViewSortDir::Received;
    updateSortIndicator();
    refreshRows();
}

void LogTableView::updateSortIndicator() {
    const int column = sortColumn();
    // Column -1 hides the indicator.
    horizontalHeader()->setSortIndicator(column, sortDir_ == ViewSortDir::Descending ? Qt::DescendingOrder
                                                                                     : Qt::AscendingOrder);
}

void LogTableView::setSearchText(const QString& text) {
    if (text == search_)
        return;
    search_ = text;
    // Large tables wait for a pause in typing; small ones refilter on every change.
    if (totalRowCount() > kSyncRows)
        searchTimer_.start(); // typing goes on undisturbed; the rows follow after a pause
    else
        refreshRows();
}

void LogTableView::setHiddenValues(int column, const QStringList& values) {
    if (column < 0 || column >= table().colCount())
        return;
    // Filters are keyed by the case-folded column name, so they carry over to a new table with the
    // same column names.
    const QString key = columnName(column).toCaseFolded();
    // An empty list removes the column's entry, so updateFilterMarks and currentFilter no longer
    // count the column as filtered.
    if (values.isEmpty()) {
        hiddenValues_.erase(key);
    } else {
        auto& texts = hiddenValues_[key];
        texts.clear();
        for (const QString& v : values)
            texts.insert(v.toStdString());
    }
    updateFilterMarks();
    refreshRows();
}

QStringList LogTableView::hiddenValues(int column) const {
    QStringList values;
    if (column < 0 || column >= table().colCount())
        return values;
    const auto it = hiddenValues_.find(columnName(column).toCaseFolded());
    if (it != hiddenValues_.end())
        for (const std::string& v : it->second)
            values << QString::fromStdString(v);
    return values;
}

void LogTableView::updateFilterMarks() {
    std::vector<bool> filtered(std::size_t(table().colCount()), false);
    for (int c = 0; c < table().colCount(); ++c)
        filtered[std::size_t(c)] = hasTable_ && hiddenValues_.contains(columnName(c).toCaseFolded());
    model_->setFilteredColumns(std::move(filtered));
}

RowFilter LogTableView::currentFilter() const {
    RowFilter filter;
    filter.search = search_;
    filter.shownColumns = shownColumns();
    // Maps the name-keyed filters onto the current table's column indexes. Columns whose name has
    // no filter are left out of hidden.
    for (int c = 0; c < table().colCount(); ++c) {
        const auto it = hiddenValues_.find(columnName(c).toCaseFolded());
        if (it != hiddenValues_.end())
            filter.hidden[c] = it->second;
    }
    return filter;
}

// Works out the rows to show: at once for a small table, else on the worker thread, where a newer
// request makes the result of an older one void.
void LogTableView::refreshRows() {
    // This run supersedes a pending search timer. The generation stamps the request, so that only
    // the latest result is applied.
    searchTimer_.stop();
    const int generation = ++generation_;
    if (!hasTable_) {
        appliedGeneration_ = generation;
        return;
    }
    // Sorted and searched as shown: with the reply's own characters when they show.
    const OrderKey key{&model_->shownTable(), sortColumn(), sortDir()};
    const RowFilter filter = currentFilter();
    const bool filtering = !filter.search.isEmpty() || !filter.hidden.empty();
    // With neither sort nor filter, the model drops its row list and shows every row in received
    // order, so no work is needed.
    if (key.column < 0 && !filtering) {
        applyRows({generation, key, nullptr, std::nullopt});
        return;
    }
    auto work = [generation, key, filter, filtering, table = model_->sharedShownTable(),
                 order = key == orderKey_ ? order_ : nullptr]() {
        RowsResult result{generation, key, order, std::nullopt};
        if (!result.order) {
            // The lambda builds its own TextOrder from the default QLocale instead of calling
            // textOrder().
            const TextOrder textOrder{QLocale()};
            result.order = std::make_shared<const std::vector<int>>(
                sortedRows(*table, key.column, key.column < 0 ? ViewSortDir::Received : key.dir, textOrder));
        }
        result.rows = filtering ? visibleRows(*table, *result.order, filter) : *result.order;
        return result;
    };
    if (totalRowCount() <= kSyncRows) {
        applyRows(work());
        return;
    }
    runInBackground<RowsResult>(this, std::move(work), [this](RowsResult result) {
        // A result whose generation is no longer current is dropped.
        if (result.generation == generation_)
            applyRows(std::move(result));
    });
    // Emitted at once, before the worker's result arrives; applyRows emits again when it does.
    emit rowsChanged();
}

// Shows the rows worked out and keeps the selection of those rows that stay in view. A new order
// shows its top; a new filter keeps the selection in view.
void LogTableView::applyRows(RowsResult result) {
    appliedGeneration_ = result.generation;
    // A result without an order shows every row; the cached order is kept for a later request.
    if (result.order) {
        orderKey_ = result.key;
        order_ = result.order;
    }
    // A new table, column or direction counts as reordered: the view goes to the top instead of
    // scrolling to the selection.
    const bool reordered = !(result.key == shownKey_);
    shownKey_ = result.key;
    // The selection is taken as table rows and model columns before setRows, because the model
    // reset clears the selection model.
    const QList<int> selected = selectedRows();
    std::vector<int> columns;
    for (const QItemSelectionRange& r : selectionModel()->selection())
        for (int c = r.left(); c <= r.right(); ++c)
            columns.push_back(c);
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    // applyingSelection_ keeps userSelectionChanged quiet during the reset and reselect. One
    // selectedRowsChanged is sent afterwards, only if the rows differ.
    applyingSelection_ = true;
    model_->setRows(std::move(result.rows));
    reselect(selected, columns, !reordered);
    if (reordered)
        verticalScrollBar()->setValue(0);
    applyingSelection_ = false;
    const QList<int> now = selectedRows();
    if (now != lastSelection_) {
        lastSelection_ = now;
        emit selectedRowsChanged(now);
    }
    emit rowsChanged();
}

// Selects the given columns of those table rows that are in view, one range per run of adjacent
// rows and columns.
void LogTableView::reselect(const QList<int>& rows, const std::vector<int>& columns, bool scroll) {
    std::vector<int> viewRows;
    // Table rows that the new row list filters out are dropped.
    for (int r : rows)
        if (const int m = model_->modelRow(r); m >= 0)
            viewRows.push_back(m);
    if (viewRows.empty() || columns.empty())
        return;
    std::sort(viewRows.begin(), viewRows.end());
    // Merges sorted values into runs of adjacent ones: {2, 3, 4, 7} gives (2, 4) and (7, 7).
    // columns must already be sorted and free of duplicates, as both callers pass them.
    const auto runs = [](const std::vector<int>& v) {
        std::vector<std::pair<int, int>> out;
        for (int x : v) {
            if (!out.empty() && out.back().second + 1 == x)
                out.back().second = x;
            else
                out.emplace_back(x, x);
        }
        return out;
    };
    const auto rowRuns = runs(viewRows);
    const auto columnRuns = runs(columns);
    // One range is built per pair of row run and column run, so the count is their product.
    if (rowRuns.size() * columnRuns.size() > kMaxSelectionRanges)
        return; // too scattered to select again in good time: the selection ends
    QItemSelection selection;
    for (const auto& [top, bottom] : rowRuns)
        for (const auto& [left, right] : columnRuns)
            selection.append(QItemSelectionRange(model_->index(top, left), model_->index(bottom, right)));
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current index to the first selected cell without changing the selection.
    selectionModel()->setCurrentIndex(model_->index(viewRows.front(), columns.front()), QItemSelectionModel::NoUpdate);
    if (scroll)
        scrollTo(model_->index(viewRows.front(), columns.front()));
}

// ---- Selection --------------------------------------------------------------------------------

QList<int> LogTableView::selectedRows() const {
    // Table row numbers, sorted and without duplicates, whatever the model's order; these are what
    // selectedRowsChanged reports.
    std::vector<int> rows;
    for (const QItemSelectionRange& r : selectionModel()->selection())
        for (int row = r.top(); row <= r.bottom(); ++row)
            rows.push_back(model_->tableRow(row));
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return QList<int>(rows.begin(), rows.end());
}

void LogTableView::userSelectionChanged() {
    // Changes made by applyRows or selectRows are reported there, not here; here a signal is sent
    // only when the rows really differ.
    if (applyingSelection_)
        return;
    const QList<int> rows = selectedRows();
    if (rows != lastSelection_) {
        lastSelection_ = rows;
        emit selectedRowsChanged(rows);
    }
}

void LogTableView::selectRows(const QList<int>& rows) {
    // The rows come into view; the columns stay where the user left them.
    const int across = horizontalScrollBar()->value();
    applyingSelection_ = true;
    selectionModel()->clearSelection();
    std::vector<int> all(std::size_t(model_->columnCount()));
    for (int c = 0; c < int(all.size()); ++c)
        all[std::size_t(c)] = c;
    // Every column of the given rows is selected. reselect's default scroll is left to it, and
    // scrolling is done below on the first row in view.
    reselect(rows, all);
    // The first of the given rows in view becomes the current one, in view.
    const auto first = std::find_if(rows.begin(), rows.end(), [this](int r) { return model_->modelRow(r) >= 0; });
    if (first != rows.end()) {
        const std::vector<int> shown = shownColumns();
        // The current column is kept when it is shown; otherwise the first shown column is used,
        // or 0 when none is shown.
        const int column = currentIndex().isValid() && !horizontalHeader()->isSectionHidden(currentIndex().column())
                               ? currentIndex().column()
                               : (shown.empty() ? 0 : shown.front());
        const QModelIndex index = model_->index(model_->modelRow(*first), column);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        scrollTo(index);
    }
    horizontalScrollBar()->setValue(across);
    applyingSelection_ = false;
    // Remembered without emitting selectedRowsChanged, so a selection set from outside is not
    // reported back as a change.
    lastSelection_ = selectedRows();
}

// ---- Copy -------------------------------------------------------------------------------------

QString LogTableView::selectedText() const {
    const QItemSelection ranges = selectionModel()->selection();
    if (ranges.isEmpty())
        return QString();
    const QHeaderView* header = horizontalHeader();
    // The output covers the bounding box of the selection: every row from top to bottom, and every
    // shown column between the first and last shown selected column in view order.
    int top = INT_MAX, bottom = -1, first = INT_MAX, last = -1;
    std::vector<bool> selectedColumn(std::size_t(model_->columnCount()), false);
    for (const QItemSelectionRange& r : ranges) {
        top = std::min(top, r.top());
        bottom = std::max(bottom, r.bottom());
        for (int c = r.left(); c <= r.right(); ++c) {
            selectedColumn[std::size_t(c)] = true;
            // Hidden columns do not widen the span, and the loop below skips them. If every
            // selected column is hidden, first stays INT_MAX and each row is just "\r\n".
            if (!header->isSectionHidden(c)) {
                first = std::min(first, header->visualIndex(c));
                last = std::max(last, header->visualIndex(c));
            }
        }
    }
    std::vector<int> columns; // the shown columns the selection spans, in view order
    for (int v = first; v <= last; ++v)
        if (const int c = header->logicalIndex(v); !header->isSectionHidden(c))
            columns.push_back(c);
    QString text;
    const LogTable& t = model_->shownTable();
    // With several ranges, each cell is asked. Example: cells (row 0, column 0) and (row 2, column
    // 1) give rows 0 to 2 and columns 0 to 1; row 1 comes out as "\t\t\r\n".
    const bool whole = ranges.size() == 1; // one rectangle: no cell of it needs asking
    for (int row = top; row <= bottom; ++row) {
        const int tableRow = model_->tableRow(row);
        for (int col : columns) {
            if (whole ? bool(selectedColumn[std::size_t(col)]) : selectionModel()->isSelected(model_->index(row, col)))
                text += t.Cell(col, tableRow);
            // Every cell, selected or not and last or not, is followed by a tab, so the columns
            // line up for each row.
            text += QLatin1Char('\t');
        }
        text += QLatin1String("\r\n");
    }
    return text;
}

QString LogTableView::visibleRowsText() const {
    // The rows in the model's order, as table row numbers, so the text follows the current sort
    // and filters.
    std::vector<int> rows(std::size_t(model_->rowCount()));
    for (int i = 0; i < int(rows.size()); ++i)
        rows[std::size_t(i)] = model_->tableRow(i);
    return rowsText(model_->shownTable(), rows, shownColumns());
}

void LogTableView::copyVisibleRows() {
    if (model_->rowCount() <= kSyncRows) {
        QApplication::clipboard()->setText(visibleRowsText());
        return;
    }
    // The row numbers are gathered here from the model; only the text is built on the worker
    // thread, and the clipboard is set when it is done.
    std::vector<int> rows(std::size_t(model_->rowCount()));
    for (int i = 0; i < int(rows.size()); ++i)
        rows[std::size_t(i)] = model_->tableRow(i);
    runInBackground<QString>(
        this,
        [table = model_->sharedShownTable(), rows = std::move(rows), columns = shownColumns()] {
            return rowsText(*table, rows, columns);
        },
        [](QString text) { QApplication::clipboard()->setText(text); });
}

void LogTableView::keyPressEvent(QKeyEvent* event) {
    // Copy puts the whole selection on the clipboard as tab-separated text; every other key goes
    // to QTableView.
    if (event->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(selectedText());
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

// ---- Menus ------------------------------------------------------------------------------------

QMenu* LogTableView::tableMenu() {
    auto* menu = new QMenu(this);
    // A new menu is built for each popup and deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copy = menu->addAction(tr("Copy"), this, [this] { QApplication::clipboard()->setText(selectedText()); });
    // The shortcut is shown next to the item.
    copy->setShortcut(QKeySequence::Copy);
    // Copy is disabled without a selection, and copying the visible rows is disabled without a
    // table.
    copy->setEnabled(selectionModel()->hasSelection());
    QAction* visible = menu->addAction(tr("Copy visible rows"), this, &LogTableView::copyVisibleRows);
    visible->setEnabled(hasTable_);
    menu->addSeparator();
    QAction* own = menu->addAction(tr("Show the reply's own characters"));
    own->setObjectName(QStringLiteral("actShowOwnCharacters"));
    own->setCheckable(true);
    own->setChecked(showOwn_);
    own->setToolTip(tr("The characters above 127 as the reply has them, not \"_\"; the TSF text keeps \"_\""));
    // Toggling the item saves the choice and reads or drops the own-characters table through
    // setShowOwnCharacters.
    connect(own, &QAction::toggled, this, &LogTableView::setShowOwnCharacters);
    menu->setToolTipsVisible(true);
    return menu;
}

// The column's sort and value filter, then every column with a check mark to show or hide it, and
// "Reset columns". column -1: only the columns.
QMenu* LogTableView::headerMenu(int column) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The per-column part appears only for a real column of a shown table, so a click outside the
    // sections (-1) gets only the column list.
    if (hasTable_ && column >= 0 && column < model_->columnCount()) {
        const QString name = columnName(column);
        menu->addAction(tr("Filter \"%1\" by value...").arg(name), this, [this, column] { openValueFilter(column); });
        if (!hiddenValues(column).isEmpty())
            menu->addAction(tr("Show every value of \"%1\"").arg(name), this,
                            [this, column] { setHiddenValues(column, {}); });
        menu->addAction(tr("Sort ascending"), this, [this, column] { sortBy(column, ViewSortDir::Ascending); });
        menu->addAction(tr("Sort descending"), this, [this, column] { sortBy(column, ViewSortDir::Descending); });
        // Received order is enabled only when a sort column is set.
        menu->addAction(tr("Received order"), this, [this] { sortBy(-1, ViewSortDir::Received); })
            ->setEnabled(sortColumn() >= 0);
        menu->addSeparator();
    }
    const QHeaderView* header = horizontalHeader();
    const std::vector<int> shown = shownColumns();
    // Column items are listed in the header's visual order.
    for (int v = 0; hasTable_ && v < header->count(); ++v) {
        const int c = header->logicalIndex(v);
        QAction* item = menu->addAction(columnName(c));
        item->setCheckable(true);
        item->setChecked(!header->isSectionHidden(c));
        item->setEnabled(!(shown.size() == 1 && shown.front() == c)); // one column stays
        connect(item, &QAction::toggled, this, [this, c](bool on) { setColumnShown(c, on); });
    }
    menu->addSeparator();
    menu->addAction(tr("Reset columns"), this, &LogTableView::resetColumns)
        ->setToolTip(tr("Default order, every column shown, and the empty columns of earlier replies forgotten"));
    menu->setToolTipsVisible(true);
    return menu;
}

ValueFilterPopup* LogTableView::openValueFilter(int column) {
    // Without a table or with a column out of range, no popup is opened and nullptr is returned.
    if (!hasTable_ || column < 0 || column >= model_->columnCount())
        return nullptr;
    auto* popup = new ValueFilterPopup(this);
    // Values come from the shown table, so they match what the cells show, and the list is capped
    // at kValueListLimit.
    popup->setValues(columnName(column), distinctValuesUpTo(model_->shownTable(), column, textOrder(), kValueListLimit),
                     hiddenValues(column), kValueListLimit);
    connect(popup, &ValueFilterPopup::hiddenValuesChanged, this,
            [this, column](const QStringList& hidden) { setHiddenValues(column, hidden); });
    // The previous popup is closed only after the new one is built; valuePopup_ then points to the
    // new one.
    if (valuePopup_)
        valuePopup_->close();
    valuePopup_ = popup;
    const QHeaderView* header = horizontalHeader();
    // The popup opens under the left edge of the column's section.
    QPoint at = header->mapToGlobal(QPoint(header->sectionViewportPosition(column), header->height()));
    if (const QScreen* screen = QApplication::screenAt(at)) {
        const QRect area = screen->availableGeometry();
        // Clamped into the screen's available area. The max keeps std::clamp's lower bound no
        // higher than its upper bound when the popup is wider than the screen. Example: left 0,
        // right 1919 and a popup 400 wide give x in [0, 1519].
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - popup->width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - popup->height())));
    }
    popup->move(at);
    popup->show();
    return popup;
}
