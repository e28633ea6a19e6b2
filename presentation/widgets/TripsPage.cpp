/*
 * Shows a trip report as a bold totals line, a block of day lines and a sortable table of
 * segments. TripsTableModel reads the shared report's segments, giving tripCellText as display
 * text and tripCellSortKey under Qt::UserRole, which the proxy sorts by. TripsPage holds the same
 * shared pointer, so chooseViewRow can map a view row back through the proxy to its segment. It
 * then emits that segment's table rows and position bounds.
 */
#include "TripsPage.h"

#include "TripRows.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

class TripsTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // A model reset, since the whole segment list is replaced; a null report leaves zero rows.
    void setReport(std::shared_ptr<const TripReport> report) {
        beginResetModel();
        report_ = std::move(report);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || !report_ ? 0 : int(report_->segments.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(TripColumn::Count);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || !report_)
            return {};
        const TripSegment& segment = report_->segments[index.row()];
        const auto column = TripColumn(index.column());
        if (role == Qt::DisplayRole)
            return tripCellText(segment, column, locale_);
        if (role == Qt::UserRole)
            return tripCellSortKey(segment, column);
        if (role == Qt::TextAlignmentRole && column != TripColumn::Kind && column != TripColumn::Position)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return tripColumnCaptions().value(section);
        return {};
    }

private:
    std::shared_ptr<const TripReport> report_;
    // Default-constructed, so cell texts follow the application's default locale.
    QLocale locale_;
};

TripsPage::TripsPage(QWidget* parent)
    : QWidget(parent), totals_(new QLabel(this)), days_(new QLabel(this)), view_(new QTableView(this)),
      model_(new TripsTableModel(this)), sorted_(new QSortFilterProxyModel(this)) {
    totals_->setObjectName(QStringLiteral("tripTotals"));
    totals_->setTextFormat(Qt::PlainText);
    totals_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = totals_->font();
    bold.setBold(true);
    totals_->setFont(bold);
    days_->setObjectName(QStringLiteral("tripDays"));
    days_->setTextFormat(Qt::PlainText);
    days_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    sorted_->setSourceModel(model_);
    sorted_->setSortRole(Qt::UserRole);
    view_->setObjectName(QStringLiteral("tripSegments"));
    view_->setModel(sorted_);
    view_->setSortingEnabled(true);
    view_->sortByColumn(-1, Qt::AscendingOrder); // time order until a header is clicked
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->verticalHeader()->hide();
    view_->horizontalHeader()->setStretchLastSection(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(totals_);
    layout->addWidget(days_);
    layout->addWidget(view_, 1);
    // A click and an activation both go to the same handler, so a segment can be chosen from the
    // keyboard too.
    connect(view_, &QTableView::clicked, this, [this](const QModelIndex& index) { chooseViewRow(index.row()); });
    connect(view_, &QTableView::activated, this, [this](const QModelIndex& index) { chooseViewRow(index.row()); });
    // Starts empty: blank totals, hidden day lines, no rows.
    showReport(nullptr);
}

TripsPage::~TripsPage() = default;

void TripsPage::showReport(std::shared_ptr<const TripReport> report) {
    report_ = std::move(report);
    model_->setReport(report_);
    const QLocale locale;
    totals_->setText(report_ ? tripTotalsText(*report_, locale) : QString());
    const QStringList days = report_ ? tripDayLines(*report_, locale) : QStringList();
    days_->setText(days.join(QLatin1Char('\n')));
    // Hidden when there are no day lines, so the label takes no space in the layout.
    days_->setVisible(!days.isEmpty());
    view_->resizeColumnsToContents();
}

QString TripsPage::totalsText() const {
    return totals_->text();
}

void TripsPage::chooseViewRow(int viewRow) {
    // viewRow counts in sorted order; mapping through the proxy gives the index into
    // report_->segments. A row out of range gives an invalid index, and the method returns without
    // a signal.
    const QModelIndex source = sorted_->mapToSource(sorted_->index(viewRow, 0));
    if (!report_ || !source.isValid())
        return;
    const TripSegment& segment = report_->segments[source.row()];
    QList<int> rows;
    Bounds bounds;
    // Walks the segment's inclusive point range and stops at the end of points. For example,
    // firstPoint 3 and lastPoint 5 collect points 3, 4 and 5, with their table rows and positions.
    for (int i = segment.firstPoint; i <= segment.lastPoint && i < int(report_->points.size()); ++i) {
        const TrackPoint& p = report_->points[i];
        rows << p.row;
        bounds.include({p.latitude, p.longitude});
    }
    emit segmentChosen(rows, bounds, source.row());
}
