/*
 * A popup frame that lists one column's distinct values as check items and reports the unchecked
 * ones through hiddenValuesChanged. The filling_ flag mutes itemChanged while setValues or
 * checkAll change many ticks, so checkAll emits once with the final list and setValues emits
 * nothing. Items are not user-checkable; clicks and Space toggle them through one lambda. Each
 * item keeps its raw value under kValueRole, so the shown "(empty)" label never reaches the hidden
 * list.
 */
#include "ValueFilterPopup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {
constexpr int kValueRole = Qt::UserRole;
}

ValueFilterPopup::ValueFilterPopup(QWidget* parent)
    : QFrame(parent, Qt::Popup), title_(new QLabel(this)), list_(new QListWidget(this)),
      all_(new QPushButton(tr("All"), this)), none_(new QPushButton(tr("None"), this)) {
    setObjectName(QStringLiteral("ValueFilterPopup"));
    setFrameShape(QFrame::StyledPanel);
    // Closing the popup, by Escape or a click outside, deletes it, so each opening needs a new
    // instance.
    setAttribute(Qt::WA_DeleteOnClose);
    list_->setObjectName(QStringLiteral("lbValues"));
    list_->setUniformItemSizes(true);
    title_->setWordWrap(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(all_);
    buttons->addWidget(none_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(title_);
    layout->addLayout(buttons);
    layout->addWidget(list_);
    resize(260, 320);
    connect(all_, &QPushButton::clicked, this, [this] { checkAll(true); });
    connect(none_, &QPushButton::clicked, this, [this] { checkAll(false); });
    // A click anywhere on a value, or Space, toggles its tick.
    const auto toggle = [](QListWidgetItem* item) {
        if (item)
            item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    };
    connect(list_, &QListWidget::itemClicked, this, toggle);
    // WidgetShortcut on the list: Space acts only while the list has focus.
    auto* space = new QShortcut(Qt::Key_Space, list_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(space, &QShortcut::activated, this, [this, toggle] { toggle(list_->currentItem()); });
    connect(list_, &QListWidget::itemChanged, this, [this] {
        if (!filling_)
            emit hiddenValuesChanged(hiddenValues());
    });
}

void ValueFilterPopup::setValues(const QString& column, const std::optional<QStringList>& values,
                                 const QStringList& hidden, int limit) {
    filling_ = true;
    list_->clear();
    if (!values) {
        title_->setText(tr("\"%1\" holds more than %2 different values, too many to list: use the search field "
                           "(Ctrl+F) instead.")
                            .arg(column, QLocale().toString(limit)));
    } else {
        title_->setText(tr("Rows with the ticked values of \"%1\":").arg(column));
        for (const QString& value : *values) {
            // The shown text may be "(empty)", but the data keeps the real value, so hiddenValues
            // returns an empty string for that item.
            auto* item = new QListWidgetItem(value.isEmpty() ? tr("(empty)") : value, list_);
            item->setData(kValueRole, value);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable); // the popup toggles it on any click
            item->setCheckState(hidden.contains(value) ? Qt::Unchecked : Qt::Checked);
            if (value.isEmpty()) {
                QFont f = item->font();
                f.setItalic(true);
                item->setFont(f);
            }
        }
    }
    // With nullopt the list is cleared and hidden and both buttons are disabled, so only the title
    // remains.
    all_->setEnabled(values.has_value());
    none_->setEnabled(values.has_value());
    list_->setVisible(values.has_value());
    filling_ = false;
}

QStringList ValueFilterPopup::hiddenValues() const {
    QStringList hidden;
    // Any state other than Checked counts as hidden.
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->checkState() != Qt::Checked)
            hidden << list_->item(i)->data(kValueRole).toString();
    return hidden;
}

void ValueFilterPopup::checkAll(bool checked) {
    filling_ = true;
    for (int i = 0; i < list_->count(); ++i)
        list_->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    filling_ = false;
    emit hiddenValuesChanged(hiddenValues());
}
