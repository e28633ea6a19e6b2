#include "SummaryLine.h"

SummaryLine::SummaryLine(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("lblSummary"));
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long line is cut by the window's edge rather than widening the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setMinimumHeight(fontMetrics().height() + 4);
}

void SummaryLine::ShowReply(const ReplyFacts& facts, qint64 maxPoints) {
    const QString text = ReplySummaryText(facts, maxPoints, locale());
    setText(text);
    setToolTip(text);
}

void SummaryLine::Clear() {
    clear();
    setToolTip(QString());
}
