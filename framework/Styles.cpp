/*
 * Sets up the dark look and the tag colours. patchstyles installs Fusion with onyxBluePalette
 * once. Colours and tags live on widgets as the dynamic properties "Color", "FontColor" and "Tag".
 * SetColors walks a window's children, picks a colour by widget type and tag, and hands it to
 * setControlColor, which stores and paints it. recolorEdits gives free-standing line edits the
 * fill and text colours, and it hooks rich edits with a filter that pins their Base to the
 * application palette.
 */
#include "Styles.h"

#include "MessageBoxes.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QTextEdit>

namespace {
// This is set before the style is activated, so a failed activation is not tried again.
bool stylesPatched = false;

const char* const colorProperty = "Color";
const char* const fontColorProperty = "FontColor";
const char* const tagProperty = "Tag";

// Keeps the look's edit background on a rich edit, whatever palette it is given later.
class RichEditBackgroundFix : public QObject {
public:
    explicit RichEditBackgroundFix(QWidget* edit) : QObject(edit), edit_(edit) { apply(); }

    // Returning false lets the edit still handle every event; only its own PaletteChange triggers
    // a reapply.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == edit_ && event->type() == QEvent::PaletteChange)
            apply();
        return false;
    }

    // Copies the application palette's Base colour into the edit's Active, Inactive and Disabled
    // groups.
    void apply() {
        if (applying_ || !edit_)
            return;
        const QPalette look = QApplication::palette();
        QPalette p = edit_->palette();
        bool changed = false;
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const QColor wanted = look.color(group, QPalette::Base);
            if (p.color(group, QPalette::Base) != wanted) {
                p.setColor(group, QPalette::Base, wanted);
                changed = true;
            }
        }
        // When nothing differs, no palette is set, so no further PaletteChange is raised.
        if (!changed)
            return;
        // setPalette sends PaletteChange back through this filter into apply. With applying_ set,
        // that nested call returns at once instead of recursing.
        applying_ = true;
        edit_->setPalette(p);
        applying_ = false;
    }

private:
    QPointer<QWidget> edit_;
    bool applying_ = false;
};

bool isInnerEdit(const QLineEdit* edit) {
    // Walks up the parents, stopping at the window. A line edit inside a spin box or combo box
    // counts as inner and keeps the look's colours.
    for (const QObject* p = edit->parent(); p; p = p->parent()) {
        if (qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QComboBox*>(p))
            return true;
        if (p->isWidgetType() && static_cast<const QWidget*>(p)->isWindow())
            break;
    }
    return false;
}

// Rich-text views of our own mark themselves with the property "RichEdit".
bool isRichEdit(const QObject* o) {
    return qobject_cast<const QTextEdit*>(o) || qobject_cast<const QPlainTextEdit*>(o) ||
           o->property("RichEdit").toBool();
}

// Panels, labels, edits and list boxes take their tag's colour.
bool takesTagColour(const QObject* o) {
    if (qobject_cast<const QLabel*>(o) || qobject_cast<const QLineEdit*>(o) || isRichEdit(o) ||
        qobject_cast<const QListView*>(o) || qobject_cast<const QGroupBox*>(o))
        return true;
    // The metaObject must match exactly, so only plain QFrame panels qualify here; subclasses
    // qualify only through the checks above.
    return o->metaObject() == &QFrame::staticMetaObject;
}

void paint(QWidget* w, TColor color) {
    QPalette p = w->palette();
    const QColor c = ToQColor(color);
    // Labels, group boxes and plain frames paint their background with the Window role, and other
    // controls use Base. The Disabled group is left alone, so disabled controls keep the look's
    // colours.
    const auto role =
        (qobject_cast<QLabel*>(w) || qobject_cast<QGroupBox*>(w) || w->metaObject() == &QFrame::staticMetaObject)
            ? QPalette::Window
            : QPalette::Base;
    p.setColor(QPalette::Active, role, c);
    p.setColor(QPalette::Inactive, role, c);
    // A Window colour is only drawn when the widget fills its own background.
    if (role == QPalette::Window)
        w->setAutoFillBackground(true);
    w->setPalette(p);
}
} // namespace

QPalette onyxBluePalette() {
    QPalette p;
    const QColor window(30, 34, 41);
    const QColor text(214, 222, 235);
    const QColor base = ToQColor(clFill);
    const QColor button(48, 55, 66);
    const QColor disabledText(112, 120, 132);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(48, 52, 60));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, ToQColor(clError));
    p.setColor(QPalette::Light, QColor(74, 83, 98));
    p.setColor(QPalette::Midlight, QColor(60, 68, 81));
    p.setColor(QPalette::Mid, QColor(38, 43, 51));
    p.setColor(QPalette::Dark, QColor(20, 23, 28));
    p.setColor(QPalette::Shadow, QColor(8, 10, 12));
    p.setColor(QPalette::Highlight, QColor(47, 111, 176));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(96, 172, 255));
    p.setColor(QPalette::LinkVisited, QColor(168, 150, 255));
    p.setColor(QPalette::ToolTipBase, QColor(44, 50, 60));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(128, 136, 150));
    // The two-argument setColor above fills every group; these lines then override the Disabled
    // group.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Base, QColor(36, 40, 47));
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(40, 45, 53));
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(62, 68, 78));
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledText);
    return p;
}

bool activateStyle(const QString& StyleName) {
    // Only cOnyxBlue is accepted, ignoring case. Any other name shows a box and leaves the current
    // style in place.
    if (StyleName.compare(cOnyxBlue, Qt::CaseInsensitive) != 0) {
        showMessageBox(applicationTitle(), QStringLiteral("Style '%1' not found").arg(StyleName));
        return false;
    }
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    if (!fusion) {
        showMessageBox(applicationTitle(), QStringLiteral("Style '%1' could not be loaded").arg(StyleName));
        return false;
    }
    QApplication::setStyle(fusion);
    QApplication::setPalette(onyxBluePalette());
    return true;
}

void patchstyles(const QString& StyleName) {
    if (stylesPatched)
        return;
    stylesPatched = true;
    activateStyle(StyleName);
}

bool StylesPatched() {
    return stylesPatched;
}

// For example, clFill, made from (41, 44, 49), gives QColor(41, 44, 49).
QColor ToQColor(TColor c) {
    return QColor(redOf(c), greenOf(c), blueOf(c));
}

TColor fromQColor(const QColor& c) {
    return rgbColor(c.red(), c.green(), c.blue());
}

void setEditColors(QLineEdit* edit, TColor color, TColor fontColor) {
    // The colours are stored so setControlColor can keep the font colour later when only the
    // background changes.
    edit->setProperty(colorProperty, qint64(color));
    edit->setProperty(fontColorProperty, qint64(fontColor));
    const QPalette look = QApplication::palette();
    QPalette p = edit->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Base, ToQColor(color));
        p.setColor(group, QPalette::Text, ToQColor(fontColor));
    }
    // Disabled edits take the look's colours instead of the custom ones.
    p.setColor(QPalette::Disabled, QPalette::Base, look.color(QPalette::Disabled, QPalette::Base));
    p.setColor(QPalette::Disabled, QPalette::Text, look.color(QPalette::Disabled, QPalette::Text));
    edit->setPalette(p);
}

void recolorEdits(QWidget* form) {
    const auto edits = form->findChildren<QLineEdit*>();
    for (QLineEdit* edit : edits) {
        if (!isInnerEdit(edit))
            setEditColors(edit, clFill, clYellow);
    }
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (isRichEdit(w))
            fixRichEditBackground(w);
    }
}

void fixRichEditBackground(QWidget* richEdit) {
    // The marker keeps a second call from adding a second filter.
    if (richEdit->property("RichEditFixed").toBool())
        return;
    richEdit->setProperty("RichEditFixed", true);
    // The filter is installed on the edit it watches and is parented to it, so it goes away with
    // the edit.
    auto* fix = new RichEditBackgroundFix(richEdit); // owned by the edit
    richEdit->installEventFilter(fix);
}

int controlTag(const QObject* control) {
    return control->property(tagProperty).toInt();
}

void setControlTag(QObject* control, int tag) {
    control->setProperty(tagProperty, tag);
}

qint64 controlColor(const QObject* control) {
    const QVariant v = control->property(colorProperty);
    // Returns -1 when the colour was never set, which tells an unset colour apart from black,
    // whose value is 0.
    return v.isValid() ? v.toLongLong() : -1;
}

void setControlColor(QWidget* control, TColor color) {
    control->setProperty(colorProperty, qint64(color));
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        const QVariant font = edit->property(fontColorProperty);
        // Uses the stored font colour if there is one; otherwise it keeps the edit's current text
        // colour, so a background change leaves the text colour as it was.
        setEditColors(edit, color,
                      font.isValid() ? TColor(font.toLongLong()) : fromQColor(edit->palette().color(QPalette::Text)));
        return;
    }
    // Combo boxes and windows only record the colour.
    if (qobject_cast<QComboBox*>(control) || control->isWindow())
        return; // painted by the look
    paint(control, color);
}

void SetColors(QWidget* form) {
    setControlColor(form, clTag1);
    for (QWidget* w : form->findChildren<QWidget*>()) {
        // Every combo box gets clTag3, whatever its tag.
        if (qobject_cast<QComboBox*>(w)) {
            setControlColor(w, clTag3);
            continue;
        }
        if (!takesTagColour(w))
            continue;
        // Tags other than 1 to 3, including the default 0, leave the control as it is. For
        // example, a label with Tag 2 gets clTag2 on its Window role.
        switch (controlTag(w)) {
        case 1:
            setControlColor(w, clTag1);
            break;
        case 2:
            setControlColor(w, clTag2);
            break;
        case 3:
            setControlColor(w, clTag3);
            break;
        default:
            break;
        }
    }
}
