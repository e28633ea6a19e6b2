#pragma once

#include <QFrame>
#include <QStringList>
#include <optional>

class QLabel;
class QListWidget;
class QPushButton;

// The value filter of one table column: its distinct values with check boxes (an unchecked value
// hides its rows), "All" and "None" above them. Each change applies at once; Escape or a click
// elsewhere closes it. An empty cell is listed as "(empty)".
class ValueFilterPopup : public QFrame {
    Q_OBJECT
public:
    explicit ValueFilterPopup(QWidget* parent = nullptr);

    // values: the column's distinct texts, or nothing when there are too many to list (limit).
    void setValues(const QString& column, const std::optional<QStringList>& values, const QStringList& hidden,
                   int limit);
    // The values whose check box is clear.
    QStringList hiddenValues() const;
    QListWidget* list() const { return list_; }
    // Ticks every value (true) or none.
    void checkAll(bool checked);

signals:
    void hiddenValuesChanged(const QStringList& hidden);

private:
    QLabel* title_;
    QListWidget* list_;
    QPushButton* all_;
    QPushButton* none_;
    bool filling_ = false;
};
