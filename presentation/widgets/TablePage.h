#pragma once

#include <QWidget>

class LogTableView;
class QLabel;
class QLineEdit;

// The "Table" page: a search field (Ctrl+F anywhere on the page) that keeps the rows containing its
// text in a shown column as the user types, the count of the rows in view, and the table view.
class TablePage : public QWidget {
    Q_OBJECT
public:
    explicit TablePage(QWidget* parent = nullptr);

    LogTableView* view() const { return view_; }
    QLineEdit* searchEdit() const { return search_; }
    QLabel* countLabel() const { return count_; }

private:
    void updateCount();

    QLineEdit* search_;
    QLabel* count_;
    LogTableView* view_;
};
