/*
 * Lays out the chart page: a stack showing either the ChartView or a message label, beside a
 * column list and a note. SetTable builds ChartData on the spot for small tables and on a worker
 * for larger ones. showData then fills the list, ticks the columns chosen from the kept setting
 * and hands them to the view. Each clearAll bumps generation_, so a worker result that arrives
 * after a newer table or a clear is dropped. Ticking writes the names back to the settings, and
 * lockFullList disables the unticked items once kMaxColumns are ticked.
 */
#include "ChartPage.h"

#include "BackgroundTask.h"
#include "ChartData.h"
#include "ChartView.h"
#include "IniFile.h"
#include "LogTable.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QString kSection = QStringLiteral("Chart");
const QString kColumnsKey = QStringLiteral("Columns");
const QString kNoReply = QStringLiteral("Download or open a reply to see its chart.");
const QString kNoNumbers = QStringLiteral("This reply has no numeric column to chart.");
const QString kNoneTicked = QStringLiteral("Tick a column on the right to see its chart.");
const QString kReading = QStringLiteral("Reading the values...");

} // namespace

ChartPage::ChartPage(IniFile* settings, QWidget* parent) : QWidget(parent), settings_(settings) {
    setObjectName(QStringLiteral("chartPage"));
    view_ = new ChartView(this);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("lblChartMessage"));
    message_->setTextFormat(Qt::PlainText);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    stack_ = new QStackedWidget(this);
    stack_->addWidget(view_);
    stack_->addWidget(message_);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("lstChartColumns"));
    list_->setToolTip(QStringLiteral("Tick up to four columns to plot"));
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("lblChartNote"));
    note_->setWordWrap(true);
    note_->setTextFormat(Qt::PlainText);
    auto* side = new QVBoxLayout;
    side->setContentsMargins(0, 4, 4, 4);
    side->addWidget(new QLabel(QStringLiteral("Columns (up to four)"), this));
    side->addWidget(list_, 1);
    side->addWidget(note_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(stack_, 1);
    layout->addLayout(side);
    list_->setFixedWidth(list_->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 14);
    connect(list_, &QListWidget::itemChanged, this, &ChartPage::onItemChanged);
    connect(view_, &ChartView::rowClicked, this, &ChartPage::rowClicked);
    clearAll();
}

void ChartPage::clearAll() {
    // Invalidates any worker still running: its result carries the old generation and is ignored.
    ++generation_;
    pending_ = false;
    highlight_.clear();
    view_->clearAll();
    filling_ = true;
    list_->clear();
    filling_ = false;
    note_->setText(QStringLiteral("No reply"));
    showMessage(kNoReply);
}

// A plain text in place of the chart; an empty text shows the chart.
void ChartPage::showMessage(const QString& text) {
    message_->setText(text);
    stack_->setCurrentWidget(text.isEmpty() ? static_cast<QWidget*>(view_) : message_);
}

QString ChartPage::message() const {
    return stack_->currentWidget() == message_ ? message_->text() : QString();
}

void ChartPage::SetTable(std::shared_ptr<const LogTable> table) {
    clearAll();
    if (!table)
        return;
    const int gen = generation_;
    // The test uses rowCount() minus one, so a table of kSyncRows + 1 rows is still read on this
    // thread.
    if (table->rowCount() - 1 <= kSyncRows) {
        showData(table, std::make_shared<const ChartData>(*table));
        return;
    }
    pending_ = true;
    note_->setText(kReading);
    showMessage(kReading);
    runInBackground<std::shared_ptr<const ChartData>>(
        this,
        [table, kept = keptColumns()]() -> std::shared_ptr<const ChartData> {
            // The first columns' points are read here too, so the window only draws them.
            auto data = std::make_shared<ChartData>(*table);
            data->keepSeries(*table, chooseChartColumns(data->columns(), kept, ChartView::kMaxColumns));
            return data;
        },
        [this, gen, table](std::shared_ptr<const ChartData> data) {
            // A stale result, after clearAll or another SetTable, is dropped without touching the
            // widgets.
            if (gen == generation_)
                showData(table, std::move(data));
        });
}

void ChartPage::showData(std::shared_ptr<const LogTable> table, std::shared_ptr<const ChartData> data) {
    pending_ = false;
    const QStringList offered = data->columns();
    // The columns are chosen again from the same kept setting. The synchronous path built its data
    // without keepSeries and gets the same choice as the worker's.
    const QStringList chosen = chooseChartColumns(offered, keptColumns(), ChartView::kMaxColumns);
    view_->SetTable(std::move(table), data);
    filling_ = true;
    for (const QString& name : offered) {
        auto* item = new QListWidgetItem(name, list_);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(chosen.contains(name) ? Qt::Checked : Qt::Unchecked);
    }
    filling_ = false;
    // Greys the unticked items at once if the chosen columns already fill kMaxColumns.
    lockFullList();
    view_->setColumns(chosen);
    view_->highlightRows(highlight_);
    note_->setText(offered.isEmpty() ? QStringLiteral("No numeric columns in this reply") : QString());
    showMessage(offered.isEmpty() ? kNoNumbers : chosen.isEmpty() ? kNoneTicked : QString());
}

std::optional<QString> ChartPage::keptColumns() const {
    if (!settings_ || !settings_->valueExists(kSection, kColumnsKey))
        return std::nullopt;
    // An existing key returns its text even when empty, so an empty kept list is told apart from
    // no key at all.
    return settings_->readString(kSection, kColumnsKey, QString());
}

QStringList ChartPage::tickedColumns() const {
    QStringList names;
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->checkState() == Qt::Checked)
            names << list_->item(i)->text();
    return names;
}

void ChartPage::onItemChanged(QListWidgetItem*) {
    if (filling_)
        return;
    const QStringList ticked = tickedColumns();
    lockFullList();
    view_->setColumns(ticked);
    showMessage(ticked.isEmpty() ? kNoneTicked : QString());
    if (settings_) {
        QString text;
        for (const QString& name : ticked)
            text += name + QLatin1Char('|');
        settings_->writeString(kSection, kColumnsKey, text);
    }
}

// With four ticked, the others cannot be ticked until one is unticked.
void ChartPage::lockFullList() {
    const bool full = tickedColumns().size() >= ChartView::kMaxColumns;
    // setFlags below emits itemChanged, so filling_ keeps onItemChanged from running again.
    filling_ = true;
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        const bool enabled = !full || item->checkState() == Qt::Checked;
        // Dropping only ItemIsEnabled greys the item while its check box stays shown.
        item->setFlags(enabled ? (Qt::ItemIsUserCheckable | Qt::ItemIsEnabled) : Qt::ItemIsUserCheckable);
    }
    filling_ = false;
}

void ChartPage::highlightRows(const QList<int>& rows) {
    // Kept so that showData, when a table read on the worker arrives later, applies these rows
    // again.
    highlight_ = rows;
    view_->highlightRows(rows);
}
