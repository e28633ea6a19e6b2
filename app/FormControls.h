#pragma once

#include <QLabel>
#include <QLatin1String>
#include <QLineEdit>
#include <QString>
#include <QWidget>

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

} // namespace FormControls
