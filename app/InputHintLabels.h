#pragma once

#include <QObject>
#include <functional>

class QGridLayout;
class QLabel;
class QLineEdit;

// Hints beside the query inputs whose text cannot be right (a DevEUI that is no 16 hexadecimal digits,
// a MaxPoints that is no whole number), in the error colour, for as long as the text stays so. They
// never block a Download: the request sends the texts as typed.
class InputHintLabels : public QObject {
    Q_OBJECT
public:
    // Each hint goes into the grid at the given row and column, beside its input.
    InputHintLabels(QGridLayout& grid, QLineEdit& devEui, int devRow, int devColumn, QLineEdit& maxPoints,
                    int pointsRow, int pointsColumn);

    QLabel* devEuiHint() const { return devEuiHint_; }
    QLabel* maxPointsHint() const { return maxPointsHint_; }

private:
    QLabel* watch(QGridLayout& grid, QLineEdit& edit, int row, int column, const char* name,
                  QString (*hint)(const QString&));

    QLabel* devEuiHint_;
    QLabel* maxPointsHint_;
};
