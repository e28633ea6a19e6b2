#pragma once

#include "TimeWindow.h"

#include <QList>
#include <QWidget>

class QCheckBox;
class QToolButton;

// The quick choices right of the time pickers: "Last" 24 h, 7 days or 30 days on the start's row,
// and "Until now" on the end's row. The buttons only report; the window's logic sets the pickers.
class TimePresets : public QWidget {
    Q_OBJECT
public:
    // endPickers: the end's date and time pickers, locked while "Until now" is on.
    explicit TimePresets(QList<QWidget*> endPickers, QWidget* parent = nullptr);

    QToolButton* presetButton(TimePreset preset) const;
    QCheckBox* untilNow() const { return untilNow_; }
    // Shows the choice without reporting it, the end pickers locked while it is on.
    void showUntilNow(bool on);

signals:
    void PresetChosen(TimePreset preset);
    // The user switched "Until now".
    void untilNowClicked(bool on);

private:
    QToolButton* buttons_[3] = {};
    QCheckBox* untilNow_ = nullptr;
    QList<QWidget*> endPickers_;
};
