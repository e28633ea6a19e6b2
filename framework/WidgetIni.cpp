#include "WidgetIni.h"

#include "IniFile.h"
#include "MessageBoxes.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {
enum class Kind { None, Header, CheckBox, RadioButton, RadioGroup, Edit, TrackBar, PageControl, SpeedButton };

// The first matching kind, in the order header, check box, radio button, radio group, edit,
// track bar, page control, speed button.
Kind kindOf(QObject* o) {
    if (qobject_cast<QHeaderView*>(o))
        return Kind::Header;
    if (qobject_cast<QCheckBox*>(o))
        return Kind::CheckBox;
    if (qobject_cast<QRadioButton*>(o))
        return Kind::RadioButton;
    if (qobject_cast<QButtonGroup*>(o))
        return Kind::RadioGroup;
    if (qobject_cast<QLineEdit*>(o))
        return Kind::Edit;
    if (qobject_cast<QSlider*>(o))
        return Kind::TrackBar;
    if (qobject_cast<QTabWidget*>(o))
        return Kind::PageControl;
    if (auto* tb = qobject_cast<QToolButton*>(o); tb && tb->isCheckable())
        return Kind::SpeedButton;
    return Kind::None;
}

// A part that Qt builds inside a composite widget (the text field of a picker or combo box, the
// buttons of a tab bar) belongs to that widget, not to the window.
bool isInnerPart(const QObject* o, const QWidget* form) {
    if (o->objectName().isEmpty() || o->objectName().startsWith(QLatin1String("qt_")))
        return true;
    for (const QObject* p = o->parent(); p && p != form; p = p->parent()) {
        if (qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QComboBox*>(p))
            return true;
    }
    return false;
}

// The window's controls in creation order (depth first, parents before their children).
std::vector<QObject*> controlsOf(QWidget* form) {
    std::vector<QObject*> result;
    const auto all = form->findChildren<QObject*>();
    for (QObject* o : all) {
        if (kindOf(o) != Kind::None && !isInnerPart(o, form))
            result.push_back(o);
    }
    return result;
}

QString keyOf(QObject* o, Kind kind) {
    const QString name = o->objectName();
    switch (kind) {
    case Kind::CheckBox:
        return QStringLiteral("CB_") + name;
    case Kind::RadioButton:
        return QStringLiteral("RB_") + name;
    case Kind::RadioGroup:
        return QStringLiteral("RG_") + name;
    case Kind::Edit:
        return QStringLiteral("ED_") + name;
    case Kind::TrackBar:
        return QStringLiteral("TB_") + name;
    case Kind::PageControl:
        return QStringLiteral("PC_") + name;
    case Kind::SpeedButton:
        return QStringLiteral("SB_") + name;
    default:
        return QStringLiteral("HC_") + name;
    }
}

QString headerKey(QObject* o, int section) {
    return QStringLiteral("HC_") + o->objectName() + QStringLiteral("_W") + QString::number(section);
}

// Index of the current page among the pages whose tabs are shown; -1 when none is active.
int shownPageIndex(const QTabWidget* tabs) {
    const int current = tabs->currentIndex();
    if (current < 0 || !tabs->isTabVisible(current))
        return -1;
    int shown = 0;
    for (int i = 0; i < current; ++i) {
        if (tabs->isTabVisible(i))
            ++shown;
    }
    return shown;
}

int pageOfShownIndex(const QTabWidget* tabs, int shownIndex) {
    int shown = 0;
    for (int i = 0; i < tabs->count(); ++i) {
        if (!tabs->isTabVisible(i))
            continue;
        if (shown == shownIndex)
            return i;
        ++shown;
    }
    return -1;
}

int checkedIndex(const QButtonGroup* group) {
    return group->buttons().indexOf(group->checkedButton());
}

void loadControl(QObject* o, Kind kind, const IniFile& ini, const QString& section) {
    const QString key = keyOf(o, kind);
    switch (kind) {
    case Kind::Header: {
        auto* header = static_cast<QHeaderView*>(o);
        for (int i = 0; i < header->count(); ++i)
            header->resizeSection(i, ini.readInteger(section, headerKey(o, i), header->sectionSize(i)));
        break;
    }
    case Kind::CheckBox:
    case Kind::RadioButton: {
        auto* button = static_cast<QAbstractButton*>(o);
        const bool value = ini.readBool(section, key, button->isChecked());
        const QSignalBlocker block(button);
        button->setChecked(value);
        break;
    }
    case Kind::RadioGroup: {
        auto* group = static_cast<QButtonGroup*>(o);
        const int index = ini.readInteger(section, key, checkedIndex(group));
        const auto buttons = group->buttons();
        if (index >= 0 && index < buttons.size()) {
            const QSignalBlocker blockGroup(group);
            const QSignalBlocker blockButton(buttons[index]);
            buttons[index]->setChecked(true);
        }
        break;
    }
    case Kind::Edit: {
        auto* edit = static_cast<QLineEdit*>(o);
        edit->setText(ini.readString(section, key, edit->text()));
        break;
    }
    case Kind::TrackBar: {
        auto* slider = static_cast<QSlider*>(o);
        slider->setValue(ini.readInteger(section, key, slider->value()));
        break;
    }
    case Kind::PageControl: {
        auto* tabs = static_cast<QTabWidget*>(o);
        const int current = shownPageIndex(tabs);
        if (current < 0)
            break;
        const int page = pageOfShownIndex(tabs, ini.readInteger(section, key, current));
        if (page >= 0)
            tabs->setCurrentIndex(page);
        break;
    }
    case Kind::SpeedButton: {
        auto* button = static_cast<QToolButton*>(o);
        button->setChecked(ini.readBool(section, key, button->isChecked()));
        break;
    }
    case Kind::None:
        break;
    }
}

using KeyValues = std::vector<std::pair<QString, QString>>;

QString boolText(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Adds the keys and values that keep the control's state.
void saveControl(QObject* o, Kind kind, KeyValues& out) {
    const QString key = keyOf(o, kind);
    switch (kind) {
    case Kind::Header: {
        auto* header = static_cast<QHeaderView*>(o);
        for (int i = 0; i < header->count(); ++i)
            out.emplace_back(headerKey(o, i), QString::number(header->sectionSize(i)));
        break;
    }
    case Kind::CheckBox:
    case Kind::RadioButton:
    case Kind::SpeedButton:
        out.emplace_back(key, boolText(static_cast<QAbstractButton*>(o)->isChecked()));
        break;
    case Kind::RadioGroup:
        out.emplace_back(key, QString::number(checkedIndex(static_cast<QButtonGroup*>(o))));
        break;
    case Kind::Edit: {
        auto* edit = static_cast<QLineEdit*>(o);
        if (edit->echoMode() == QLineEdit::Normal)
            out.emplace_back(key, edit->text());
        break;
    }
    case Kind::TrackBar:
        out.emplace_back(key, QString::number(static_cast<QSlider*>(o)->value()));
        break;
    case Kind::PageControl: {
        const int current = shownPageIndex(static_cast<QTabWidget*>(o));
        if (current >= 0)
            out.emplace_back(key, QString::number(current));
        break;
    }
    case Kind::None:
        break;
    }
}
} // namespace

QPoint placeOnScreens(const QRect& window, const QList<QRect>& screens) {
    if (screens.isEmpty())
        return window.topLeft();
    QRect desktop;
    for (const QRect& screen : screens)
        desktop = desktop.united(screen);
    // The band the user grabs the window by: the top of its frame, where the title bar is.
    const QRect grip(window.left(), window.top(), window.width(), 16);
    const auto onAScreen = [&](const QRect& r) {
        return std::any_of(screens.begin(), screens.end(), [&](const QRect& s) { return s.intersects(r); });
    };
    const bool inside =
        window.left() >= desktop.left() && window.left() + window.width() <= desktop.x() + desktop.width() &&
        window.top() >= desktop.top() && window.top() + window.height() <= desktop.y() + desktop.height();
    if (inside && onAScreen(grip))
        return window.topLeft();
    const QPoint fallback(100, 100);
    if (onAScreen(QRect(fallback, QSize(1, 1))))
        return fallback;
    return screens.first().topLeft() + fallback;
}

namespace {
QList<QRect> screenRects() {
    QList<QRect> rects;
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        rects << primary->geometry();
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            rects << screen->geometry();
    }
    return rects;
}

// Puts the window's frame (title bar and border included) at p. Until the window manager has framed
// a window that already exists, Qt takes its frame as empty and would put the client area at p, so
// the window would open a title bar higher at every start. The window is told that p is its frame's
// place, and the window manager puts the frame there when it maps the window.
void placeFrame(QWidget* form, const QPoint& p) {
    form->move(p);
    if (form->isWindow() && form->windowHandle())
        form->windowHandle()->setFramePosition(p);
}
} // namespace

void LoadIni(QWidget* form, const IniFile& ini, const QString& section) {
    LoadIni(form, ini, section, screenRects());
}

void LoadIni(QWidget* form, const IniFile& ini, const QString& section, const QRect& desktop) {
    LoadIni(form, ini, section, QList<QRect>{desktop});
}

void LoadIni(QWidget* form, const IniFile& ini, const QString& section, const QList<QRect>& screens) {
    // The position is the frame's, the size the client area's.
    const int left = ini.readInteger(section, QStringLiteral("FormLeft"), form->x());
    const int top = ini.readInteger(section, QStringLiteral("FormTop"), form->y());
    const int width = ini.readInteger(section, QStringLiteral("FormWidth"), form->width());
    const int height = ini.readInteger(section, QStringLiteral("FormHeight"), form->height());
    form->resize(width, height);
    placeFrame(form, placeOnScreens(QRect(QPoint(left, top), form->size()), screens));

    for (QObject* o : controlsOf(form))
        loadControl(o, kindOf(o), ini, section);
}

QPoint FramePosition(const QWidget* form) {
    if (form->isWindow() && form->isVisible() && form->windowHandle())
        return form->windowHandle()->framePosition();
    return form->pos();
}

void SaveIni(QWidget* form, IniFile& ini, const QString& section, std::optional<QPoint> framePosition) {
    const QPoint frame = framePosition.value_or(FramePosition(form));
    // Two replacements of the file, one for the geometry and one for all controls.
    ini.writeStrings(section, {{QStringLiteral("FormLeft"), QString::number(frame.x())},
                               {QStringLiteral("FormTop"), QString::number(frame.y())},
                               {QStringLiteral("FormWidth"), QString::number(form->width())},
                               {QStringLiteral("FormHeight"), QString::number(form->height())}});

    KeyValues controls;
    for (QObject* o : controlsOf(form))
        saveControl(o, kindOf(o), controls);
    try {
        ini.writeStrings(section, controls);
    } catch (const Exception& e) {
        showMessageBox(QStringLiteral("fout"), QStringLiteral("fout in TKAVUForm.SaveIni: ") + e.message());
        throw ESaveIniReported(e.message());
    }
}
