#pragma once

#include <QWidget>

class LogTableView;
class QLabel;
class QLineEdit;

// The "Table" page: a search field (Ctrl+F anywhere on the page) that keeps the rows containing its
// text in a shown column as the user types, the count of the rows in view, and the table view. Before
// a reply the view's empty grid is covered by a note that says how to fill it.
class TablePage : public QWidget {
    Q_OBJECT
public:
    explicit TablePage(QWidget* parent = nullptr);

    LogTableView* view() const { return view_; }
    QLineEdit* searchEdit() const { return search_; }
    QLabel* countLabel() const { return count_; }
    QLabel* emptyNote() const { return empty_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateCount();

    QLineEdit* search_;
    QLabel* count_;
    LogTableView* view_;
    QLabel* empty_;
};
