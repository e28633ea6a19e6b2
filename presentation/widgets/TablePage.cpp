/*
 * Builds the Table page: a search bar and a row count above a LogTableView. A note label is made a
 * child of the view itself, outside any layout, and an event filter resizes it with the view.
 * Search text goes straight to the view's setSearchText. The view's rowsChanged signal drives
 * updateCount, which shows or hides the note and writes the count. While the view is still sorting
 * or filtering, the count gets a busy notice in front.
 */
#include "TablePage.h"

#include "LogTableView.h"
#include "TableOrder.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QVBoxLayout>

TablePage::TablePage(QWidget* parent)
    : QWidget(parent), search_(new QLineEdit(this)), count_(new QLabel(this)), view_(new LogTableView(this)),
      empty_(new QLabel(tr("Download or open a reply to see its messages."), view_)) {
    setObjectName(QStringLiteral("TablePage"));
    view_->setObjectName(QStringLiteral("sg"));
    search_->setObjectName(QStringLiteral("edTableSearch"));
    search_->setPlaceholderText(tr("Search the shown columns (Ctrl+F)"));
    search_->setClearButtonEnabled(true);
    count_->setObjectName(QStringLiteral("lblTableCount"));
    count_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 4, 4, 2);
    bar->addWidget(search_, 1);
    bar->addWidget(count_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(view_, 1);
    // Over the view's empty grid and header, which stay underneath; clicks go through to them.
    empty_->setObjectName(QStringLiteral("lblTableEmpty"));
    empty_->setTextFormat(Qt::PlainText);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setAutoFillBackground(true);
    empty_->setBackgroundRole(QPalette::Base);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Lets eventFilter see the view's resizes. Without it, the note would keep its first geometry
    // and would not cover the grid.
    view_->installEventFilter(this);

    connect(search_, &QLineEdit::textChanged, view_, &LogTableView::setSearchText);
    connect(view_, &LogTableView::rowsChanged, this, &TablePage::updateCount);
    // WidgetWithChildrenShortcut makes Ctrl+F fire while focus is anywhere inside this page, not
    // only on the page widget itself.
    auto* find = new QShortcut(QKeySequence::Find, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });
    // Escape empties the search, Down goes on to the rows.
    auto* escape = new QShortcut(Qt::Key_Escape, search_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(escape, &QShortcut::activated, search_, &QLineEdit::clear);
    auto* down = new QShortcut(Qt::Key_Down, search_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(down, &QShortcut::activated, this, [this] { view_->setFocus(Qt::ShortcutFocusReason); });
    // Sets the first state before any rowsChanged arrives: with no table the note shows and the
    // count stays empty.
    updateCount();
}

bool TablePage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::Resize)
        empty_->setGeometry(view_->contentsRect());
    return QWidget::eventFilter(watched, event);
}

void TablePage::updateCount() {
    empty_->setVisible(!view_->hasTable());
    if (!view_->hasTable()) {
        count_->clear();
        return;
    }
    QString text = visibleCountText(view_->visibleRowCount(), view_->totalRowCount(), locale());
    if (view_->busy())
        text = tr("Sorting and filtering...") + QStringLiteral("  ") + text;
    count_->setText(text);
}
