#pragma once

#include "ButtonIcons.h"

#include <QLabel>
#include <QLatin1String>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QPushButton;

// Small makers of named controls for the window's panels: every control carries the object name by
// which tests, settings and styles find it.
namespace FormControls {

template <typename T> T* named(QWidget* parent, const char* name) {
    auto* w = new T(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

inline QLabel* label(QWidget* parent, const char* name, const QString& text) {
    auto* l = named<QLabel>(parent, name);
    l->setText(text);
    return l;
}

inline QLineEdit* edit(QWidget* parent, const char* name, const QString& text, int width) {
    auto* e = named<QLineEdit>(parent, name);
    e->setText(text);
    e->setMinimumWidth(width);
    return e;
}

// A caption beside a check box that clicks the box when clicked itself.
QLabel* checkBoxCaption(QWidget* parent, const char* name, const QString& text, QCheckBox* box);
// The width at which the edit shows the sample text whole, in the edit's own font and style.
int lineEditWidthFor(const QLineEdit* e, const QString& sample);
// A button with a picture of 24 pixels beside its caption, width wide and 46 high.
QPushButton* pictureButton(QWidget* parent, const char* name, const QString& caption, const QString& hint,
                           ButtonPicture picture, int width);

QStringList comboItems(const QComboBox* combo);
// Selects without the user's change signal.
void selectQuietly(QComboBox* combo, int index);
// The chosen item's text; empty when none is chosen.
QString comboText(const QComboBox* combo);

} // namespace FormControls
