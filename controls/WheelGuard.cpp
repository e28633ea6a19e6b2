#include "WheelGuard.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QWidget>

namespace {
class WheelGuard : public QObject {
public:
    explicit WheelGuard(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("WheelGuard")); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel || static_cast<QWidget*>(watched)->hasFocus())
            return false;
        // Ignored, the event travels on to the parents, as when the input does not want it.
        event->ignore();
        return true;
    }
};

bool takesWheel(const QWidget* w) {
    return qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w);
}

void guard(QWidget* input, WheelGuard* filter) {
    input->setFocusPolicy(Qt::StrongFocus); // the default, WheelFocus, would take the focus first
    input->installEventFilter(filter);      // installing twice keeps one entry
}
} // namespace

void guardWheel(QWidget* root) {
    auto* filter = root->findChild<WheelGuard*>(QStringLiteral("WheelGuard"), Qt::FindDirectChildrenOnly);
    if (!filter)
        filter = new WheelGuard(root);
    if (takesWheel(root))
        guard(root, filter);
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (takesWheel(w))
            guard(w, filter);
    }
}
