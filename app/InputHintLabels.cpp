#include "InputHintLabels.h"

#include "InputHints.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

InputHintLabels::InputHintLabels(QGridLayout& grid, QLineEdit& devEui, int devRow, int devColumn, QLineEdit& maxPoints,
                                 int pointsRow, int pointsColumn)
    : QObject(&devEui) {
    devEuiHint_ = watch(grid, devEui, devRow, devColumn, "lblDevEUIHint", ::devEuiHint);
    maxPointsHint_ = watch(grid, maxPoints, pointsRow, pointsColumn, "lblPCntHint", ::maxPointsHint);
}

QLabel* InputHintLabels::watch(QGridLayout& grid, QLineEdit& edit, int row, int column, const char* name,
                               QString (*hint)(const QString&)) {
    auto* label = new QLabel(grid.parentWidget());
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: rgb(255, 100, 100);")); // the log pane's error colour
    // The place stays while the hint is hidden, so the inputs do not move when it comes and goes.
    QSizePolicy policy = label->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    label->setSizePolicy(policy);
    grid.addWidget(label, row, column);
    const auto update = [label, &edit, hint] {
        const QString text = hint(edit.text());
        label->setText(text.isEmpty() ? label->text() : text);
        label->setVisible(!text.isEmpty());
        edit.setToolTip(text);
    };
    connect(&edit, &QLineEdit::textChanged, label, update);
    label->setText(hint(QString())); // its size, before it is first shown
    update();
    return label;
}
