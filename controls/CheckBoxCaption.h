#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>

// The caption of a check box that stands beside it as a label of its own. A click on the caption
// clicks the box, as a click on a check box's own text would: it toggles the box, emits its click
// signals and gives it the focus. Nothing happens while the box is disabled.
class CheckBoxCaption : public QLabel {
    Q_OBJECT
public:
    CheckBoxCaption(const QString& text, QAbstractButton* box, QWidget* parent = nullptr);

    QAbstractButton* box() const { return box_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setBoxDown(bool down);

    QPointer<QAbstractButton> box_;
    bool pressed_ = false;
};
