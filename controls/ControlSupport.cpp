/*
 * Helpers shared by the custom controls: where each control keeps its INI settings, a settings
 * write whose failure only logs a warning, and a point size read from any font.
 */
#include "ControlSupport.h"

#include "Exceptions.h"

#include <QFont>
#include <QWidget>
#include <algorithm>

QString controlIniSection(const QWidget* control, const QString& section) {
    if (!section.isEmpty())
        return section;
    const QWidget* w = control->window();
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

void trySaveSetting(const std::function<void()>& write) {
    try {
        write();
    } catch (const Exception& e) {
        qWarning("%s", qPrintable(e.message()));
    }
}

int fontSizeOf(const QFont& f) {
    // QFont gives pointSize -1 for a font set in pixels, so the pixel size is scaled instead: 16
    // px gives 12, and 1 px gives 0, raised to 1.
    return f.pointSize() > 0 ? f.pointSize() : std::max(f.pixelSize() * 3 / 4, 1);
}
