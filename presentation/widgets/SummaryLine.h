#pragma once

#include "ReplySummary.h"

#include <QLabel>

// The status line under the result pages: what the reply held holds (messages, positions, time
// range, size and transfer time), empty while nothing is held. The text can be selected and copied.
// After an input change has cleared a reply it may offer "Results cleared. Undo" for a while.
class SummaryLine : public QLabel {
    Q_OBJECT
public:
    explicit SummaryLine(QWidget* parent = nullptr);

    // maxPoints: the query's MaxPoints, 0 when it has none.
    void showReply(const ReplyFacts& facts, qint64 maxPoints);
    void clearAll();
    // "Results cleared. Undo", the last word a link that asks for the undo.
    void showUndoOffer();
    bool undoOfferShown() const { return undoShown_; }

signals:
    void UndoRequested();

private:
    void showPlain(const QString& text);

    bool undoShown_ = false;
};
