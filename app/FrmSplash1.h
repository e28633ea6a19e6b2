#pragma once

#include <QWidget>

class QLabel;
class QTimer;
class TForm7;

// The small notice that the data is on the clipboard: a frameless note shown at the mouse cursor for
// one and a half seconds (unless told otherwise), during which the main window shows no tool tips.
class TfrmSplash1 : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSplash1(TForm7* mainWindow, QWidget* parent = nullptr);

    // How long the notice shows from the next time it is shown; tests give it a time they control.
    void setShowTimeMs(int ms) { showTimeMs_ = ms; }

    QLabel* Label1;
    QLabel* Label2;
    QTimer* Timer1;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Timer1Timer();

    TForm7* mainWindow_;
    int showTimeMs_ = 1500;
};
