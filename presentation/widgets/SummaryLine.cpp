/*
 * Shows one status line in two modes: plain, selectable text built from a reply's facts, or a
 * fixed rich-text undo link. Activating that link is re-emitted as UndoRequested. showPlain and
 * showUndoOffer each set the text format and interaction flags again, so either mode can follow
 * the other. undoShown_ records which mode is current.
 */
#include "SummaryLine.h"

SummaryLine::SummaryLine(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("lblSummary"));
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long line is cut by the window's edge rather than widening the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The fixed vertical policy holds this height: one line of the current font plus 4 pixels.
    setMinimumHeight(fontMetrics().height() + 4);
    // The undo anchor is the only link this label ever shows, so its href is not checked.
    connect(this, &QLabel::linkActivated, this, [this] { emit UndoRequested(); });
}

void SummaryLine::showReply(const ReplyFacts& facts, qint64 maxPoints) {
    const QString text = replySummaryText(facts, maxPoints, locale());
    showPlain(text);
    setToolTip(text);
}

void SummaryLine::clearAll() {
    showPlain(QString());
    setToolTip(QString());
}

void SummaryLine::showPlain(const QString& text) {
    undoShown_ = false;
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setText(text);
}

// A fixed text: nothing of a reply reaches the markup.
void SummaryLine::showUndoOffer() {
    undoShown_ = true;
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setText(QStringLiteral("Results cleared. <a href=\"undo\" style=\"color:#80c8ff\">Undo</a>"));
    setToolTip(QStringLiteral("Bring the cleared reply and its inputs back (Ctrl+Z)"));
}
