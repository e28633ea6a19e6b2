/*
 * Adds the Fetch all button and its progress bar to the window. The button stays hidden until
 * offer shows it, and the bar goes at the front of the busy row, beside the busy label.
 * showProgress fills the bar and rewrites the label for each page; reset hides the bar and
 * restores the label for the next request.
 */
#include "FetchAllControls.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>

namespace {
constexpr int kBarSteps = 1000;
}

FetchAllControls::FetchAllControls(QWidget* parent, QLabel& busyLabel, QBoxLayout& busyLayout,
                                   std::function<void()> start)
    : QObject(parent), button_(new QPushButton(QStringLiteral("Fetch all"), parent)),
      bar_(new QProgressBar(busyLabel.parentWidget())), busyLabel_(busyLabel) {
    button_->setObjectName(QStringLiteral("btnFetchAll"));
    button_->setToolTip(QStringLiteral("Fetch the whole log of the time window, page by page"));
    button_->hide();
    bar_->setObjectName(QStringLiteral("barFetchAll"));
    bar_->setRange(0, kBarSteps);
    bar_->setTextVisible(false);
    bar_->setFixedWidth(120);
    bar_->hide();
    busyLayout.insertWidget(0, bar_);
    connect(button_, &QPushButton::clicked, this, [start = std::move(start)] { start(); });
}

void FetchAllControls::offer(bool maxPointsReached) {
    button_->setVisible(maxPointsReached);
}

void FetchAllControls::showProgress(const FetchProgress& progress) {
    bar_->show();
    // fraction is scaled to the bar's 1000 steps; for example, 0.42 gives 420.
    bar_->setValue(int(progress.fraction * kBarSteps));
    // The message count uses the locale's digit grouping, so 12345 shows as "12,345" in an English
    // locale.
    busyLabel_.setText(QStringLiteral("Page %1 \u00B7 %2 messages")
                           .arg(progress.pages)
                           .arg(QLocale().toString(qlonglong(progress.messages))));
}

void FetchAllControls::reset() {
    bar_->hide();
    bar_->setValue(0);
    busyLabel_.setText(QStringLiteral("Please wait..."));
}
