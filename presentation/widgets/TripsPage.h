#pragma once

#include "MapModel.h"
#include "Trips.h"

#include <QList>
#include <QWidget>
#include <memory>

class QLabel;
class QSortFilterProxyModel;
class QTableView;
class TripsTableModel;

// The Trips page: the totals of the reply and one line per day on top, below one row per trip and
// per stop in time order, sortable for the view only. A click on a row tells which messages it holds.
class TripsPage : public QWidget {
    Q_OBJECT
public:
    explicit TripsPage(QWidget* parent = nullptr);
    ~TripsPage() override;

    // The trips and stops of the reply shown; nullptr (no reply) shows nothing.
    void showReport(std::shared_ptr<const TripReport> report);
    void clearAll() { showReport(nullptr); }
    const TripReport* report() const { return report_.get(); }

    QTableView* segmentsView() const { return view_; }
    QString totalsText() const;
    // Chooses the segment shown in this view row, as a click does.
    void chooseViewRow(int viewRow);

signals:
    // A trip or a stop was chosen: its messages' table rows, the bounds of its positions, its index in
    // the report's segments.
    void segmentChosen(const QList<int>& rows, const Bounds& bounds, int segment);

private:
    std::shared_ptr<const TripReport> report_;
    QLabel* totals_;
    QLabel* days_;
    QTableView* view_;
    TripsTableModel* model_;
    QSortFilterProxyModel* sorted_;
};
