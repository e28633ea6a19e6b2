#include "FormControls.h"

#include "ButtonIcons.h"
#include "CheckBoxCaption.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyleOption>

namespace FormControls {

// A caption beside a check box that clicks the box when clicked itself.
QLabel* checkBoxCaption(QWidget* parent, const char* name, const QString& text, QCheckBox* box) {
    auto* l = new CheckBoxCaption(text, box, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

// The width at which the edit shows the sample text whole, in the edit's own font and style.
int lineEditWidthFor(const QLineEdit* e, const QString& sample) {
    const QMargins margins = e->textMargins();
    // The edit keeps 2 pixels of its own either side of the text, and a pixel for the caret.
    const int text = e->fontMetrics().horizontalAdvance(sample) + margins.left() + margins.right() + 2 * 2 + 1;
    QStyleOptionFrame option;
    option.initFrom(e);
    option.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, e) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    option.features = QStyleOptionFrame::None;
    return e->style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(text, e->sizeHint().height()), e).width();
}

QPushButton* pictureButton(QWidget* parent, const char* name, const QString& caption, const QString& hint,
                           ButtonPicture picture, int width) {
    auto* b = named<QPushButton>(parent, name);
    b->setText(caption);
    b->setToolTip(hint);
    b->setIcon(makeIcon(picture));
    b->setIconSize(QSize(24, 24));
    b->setMinimumSize(width, 46);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return b;
}

QStringList comboItems(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Selects without the user's change signal.
void selectQuietly(QComboBox* combo, int index) {
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(index);
}

QString comboText(const QComboBox* combo) {
    return combo->currentIndex() >= 0 ? combo->currentText() : QString();
}

} // namespace FormControls
