#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

class ChartData;
class ChartView;
class IniFile;
class LogTable;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QStackedWidget;

// The Chart page: the chart of a reply's numbers over time, and beside it the list of the reply's
// numeric columns, of which up to four can be ticked. The ticked columns are kept in the settings
// (key "Columns" of section "Chart", each name followed by "|"); without the key, "Battery" and
// "Rssi" are ticked where the reply has them.
class ChartPage : public QWidget {
    Q_OBJECT
public:
    // Tables with more rows than this have their values read on a worker thread.
    static constexpr int kSyncRows = 20000;

    // settings: where the ticked columns are kept; nullptr keeps nothing.
    explicit ChartPage(IniFile* settings = nullptr, QWidget* parent = nullptr);

    ChartView* chartView() const { return view_; }
    QListWidget* columnList() const { return list_; }

    void SetTable(std::shared_ptr<const LogTable> table);
    void clearAll();
    // The values of the last table are still being read.
    bool busy() const { return pending_; }
    QStringList tickedColumns() const;
    // The plain text shown in place of the chart (before a reply, for a reply without numbers, with
    // no column ticked); empty while the chart shows.
    QString message() const;

    // Marks the points of these table rows (the selection made in the table or on the map).
    void highlightRows(const QList<int>& rows);

signals:
    // A point was clicked: its table row.
    void rowClicked(int row);

private:
    void showData(std::shared_ptr<const LogTable> table, std::shared_ptr<const ChartData> data);
    // The kept "Columns" setting; nullopt when there is none.
    std::optional<QString> keptColumns() const;
    void onItemChanged(QListWidgetItem* item);
    void lockFullList();
    void showMessage(const QString& text);

    IniFile* settings_;
    ChartView* view_;
    QLabel* message_;
    QStackedWidget* stack_;
    QListWidget* list_;
    QLabel* note_;
    int generation_ = 0;
    bool pending_ = false;
    bool filling_ = false;
    QList<int> highlight_;
};
