#pragma once

#include "RequestView.h"

#include <QObject>
#include <functional>

class QBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

// The window's Fetch all: the button beside the summary line, offered while the reply held filled
// MaxPoints, and the progress of a running Fetch all (how far back through the time window, the
// messages so far) beside the page tabs, where the request's "Please wait..." and Cancel are.
class FetchAllControls : public QObject {
    Q_OBJECT
public:
    // busyLabel and busyLayout: the running request's label and the row it sits in; start runs the
    // Fetch all.
    FetchAllControls(QWidget* parent, QLabel& busyLabel, QBoxLayout& busyLayout, std::function<void()> start);

    QPushButton* button() const { return button_; }
    // Shows the button while the reply held may not be the whole log of its window.
    void offer(bool maxPointsReached);
    // A page came in.
    void showProgress(const FetchProgress& progress);
    // The request ended: the busy row shows "Please wait..." again for the next one.
    void reset();

private:
    QPushButton* button_;
    QProgressBar* bar_;
    QLabel& busyLabel_;
};
