/*
 * Builds the quick time choices shown beside the pickers: a "Last" label with three tool buttons,
 * each of which emits PresetChosen with its own preset, and below them an "Until now" check box
 * whose user clicks are passed on as untilNowClicked. The widgets only report what the user
 * picked. showUntilNow is the way back in: it sets the box without reporting it and enables or
 * disables the end pickers to match.
 */
#include "TimePresets.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>

TimePresets::TimePresets(QList<QWidget*> endPickers, QWidget* parent)
    : QWidget(parent), endPickers_(std::move(endPickers)) {
    // The children carry no object names: the window would keep named check boxes in its settings
    // on its own, and "Until now" is kept by the window's logic under a key of its own.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(4);
    auto* last = new QLabel(QStringLiteral("Last"), this);
    grid->addWidget(last, 0, 0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const struct {
        TimePreset preset;
        const char* caption;
        const char* hint;
    } presets[] = {
        {TimePreset::Last24Hours, "24 h", "Last 24 h"},
        {TimePreset::Last7Days, "7 days", "Last 7 days"},
        {TimePreset::Last30Days, "30 days", "Last 30 days"},
    };
    for (const auto& p : presets) {
        auto* b = new QToolButton(this);
        b->setText(QString::fromUtf8(p.caption));
        b->setToolTip(QStringLiteral("%1: the start goes back from now, the end is now").arg(p.hint));
        b->setAccessibleName(QString::fromUtf8(p.hint));
        // The preset is captured by value because the presets array is local to the constructor,
        // so each button still reports its own choice after the constructor returns.
        connect(b, &QToolButton::clicked, this, [this, preset = p.preset] { emit PresetChosen(preset); });
        // The button slot is picked by the preset's integer value, so every preset must map to 0,
        // 1 or 2 to fit the three-slot array that presetButton reads.
        buttons_[int(p.preset)] = b;
        row->addWidget(b);
    }
    row->addStretch(1);
    grid->addLayout(row, 0, 1);
    untilNow_ = new QCheckBox(QStringLiteral("Until now"), this);
    untilNow_->setToolTip(QStringLiteral("The end is the time of each Download"));
    connect(untilNow_, &QCheckBox::clicked, this, &TimePresets::untilNowClicked);
    grid->addWidget(untilNow_, 1, 1);
}

QToolButton* TimePresets::presetButton(TimePreset preset) const {
    return buttons_[int(preset)];
}

void TimePresets::showUntilNow(bool on) {
    // Blocking the box's signals during setChecked keeps a change made by the program from
    // reaching listeners as if the user had switched it.
    const QSignalBlocker block(untilNow_);
    untilNow_->setChecked(on);
    // The end pickers' enabled state always follows the box: on locks them, off unlocks them.
    for (QWidget* picker : endPickers_)
        picker->setEnabled(!on);
}
