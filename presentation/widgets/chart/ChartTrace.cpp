/*
 * Paints a chart view's plots and marks as one graphics item clipped to its area. paint reduces
 * each plot to the point indices worth drawing with reducePoints and caches them. The cache lasts
 * until invalidate is called or the x range, the width in pixels or the plot count changes.
 * paintPlot joins the kept points into polylines split at data breaks. paintMarks draws rings for
 * highlighted rows and a filled dot for the hovered point, reading all of it from the view given
 * at construction.
 */
#include "ChartTrace.h"

#include "ChartView.h"

#include <QPainter>
#include <QPolygonF>
#include <cmath>

ChartTrace::ChartTrace(const ChartView& view, QGraphicsItem* parent) : QGraphicsItem(parent), view_(view) {
    // Mouse input passes through to the items beneath, and z value 10 draws the trace above items
    // with a lower z.
    setAcceptedMouseButtons(Qt::NoButton);
    setZValue(10);
}

void ChartTrace::setArea(const QRectF& area) {
    if (area == area_)
        return;
    prepareGeometryChange();
    area_ = area;
    invalidate();
}

void ChartTrace::invalidate() {
    valid_ = false;
    update();
}

void ChartTrace::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    // Rounded up and at least 1, so a zero-width area still reduces to one column; a width of
    // 799.3 gives 800.
    const int pixels = std::max(1, int(std::ceil(area_.width())));
    const auto& plots = view_.plots();
    if (!valid_ || keptMin_ != view_.xMin() || keptMax_ != view_.xMax() || keptPixels_ != pixels ||
        kept_.size() != plots.size()) {
        kept_.clear();
        for (const ChartView::Plot& plot : plots)
            kept_.push_back(reducePoints(plot.data, view_.xMin(), view_.xMax(), pixels));
        keptMin_ = view_.xMin();
        keptMax_ = view_.xMax();
        keptPixels_ = pixels;
        valid_ = true;
    }
    painter->save();
    painter->setClipRect(area_);
    painter->setRenderHint(QPainter::Antialiasing);
    for (int p = 0; p < int(plots.size()); ++p)
        paintPlot(painter, p, kept_[std::size_t(p)]);
    paintMarks(painter);
    painter->restore();
}

void ChartTrace::paintPlot(QPainter* painter, int plot, const std::vector<std::size_t>& kept) const {
    const ChartView::Plot& pl = view_.plots()[std::size_t(plot)];
    const auto& pts = pl.data.points;
    // With fewer kept points than one per 6 pixels of width, every point gets a dot: 100 points
    // across 800 pixels (fewer than 133) are all dotted.
    const bool sparse = double(kept.size()) < area_.width() / 6;
    // A thin cosmetic pen takes the painter's fast line drawing; a wider one would be stroked as an
    // outline, which takes seconds for a line that zigzags through every pixel column.
    QPen pen(pl.colour, 1);
    pen.setCosmetic(true);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    QPolygonF line;
    std::vector<QPointF> dots;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const std::size_t i = kept[k];
        const QPointF at = view_.chartPosition(plot, pts[i].x, pts[i].y);
        // A break before this point, and one after it (or nothing more): a point alone.
        const bool breakBefore = k == 0 || pl.data.breakBetween(kept[k - 1], i);
        const bool breakAfter = k + 1 == kept.size() || pl.data.breakBetween(i, kept[k + 1]);
        if (breakBefore && line.size() > 1)
            painter->drawPolyline(line);
        if (breakBefore)
            line.clear();
        line << at;
        // Alone needs breaks on both sides among the kept points and also among all points. A
        // point whose neighbours the reduction merely dropped therefore gets no dot.
        const bool alone = breakBefore && breakAfter && (i == 0 || pl.data.breakBetween(i - 1, i)) &&
                           (i + 1 == pts.size() || pl.data.breakBetween(i, i + 1));
        if (sparse || alone)
            dots.push_back(at);
    }
    if (line.size() > 1)
        painter->drawPolyline(line);
    painter->setPen(Qt::NoPen);
    painter->setBrush(pl.colour);
    for (const QPointF& d : dots)
        painter->drawEllipse(d, 2.5, 2.5);
}

void ChartTrace::paintMarks(QPainter* painter) const {
    const auto& plots = view_.plots();
    // Rings a few pixels from one drawn before add nothing to the picture.
    constexpr int kMaxRings = 5000;
    int rings = 0;
    painter->setBrush(Qt::NoBrush);
    for (int row : view_.highlightedRows()) {
        // The ring limit also ends this loop, so once 5000 rings are drawn the remaining rows are
        // only walked.
        for (int p = 0; p < int(plots.size()) && rings < kMaxRings; ++p) {
            const ChartView::Plot& pl = plots[std::size_t(p)];
            // indexOfRow maps a table row to the plot's point index and is negative for a row with
            // no point. Such rows, and rows outside the map, are skipped.
            if (row < 0 || row >= int(pl.indexOfRow.size()) || pl.indexOfRow[std::size_t(row)] < 0)
                continue;
            const ChartPoint& pt = pl.data.points[std::size_t(pl.indexOfRow[std::size_t(row)])];
            if (pt.x < view_.xMin() || pt.x > view_.xMax())
                continue;
            const QPointF at = view_.chartPosition(p, pt.x, pt.y);
            // A dark 4-pixel ring under a white 2-pixel one keeps the mark visible over both light
            // and dark lines.
            painter->setPen(QPen(QColor(20, 20, 20), 4));
            painter->drawEllipse(at, 6, 6);
            painter->setPen(QPen(Qt::white, 2));
            painter->drawEllipse(at, 6, 6);
            ++rings;
        }
    }
    if (const auto& hit = view_.hovered(); hit && hit->plot < int(plots.size())) {
        const ChartView::Plot& pl = plots[std::size_t(hit->plot)];
        const ChartPoint& pt = pl.data.points[hit->index];
        painter->setPen(QPen(Qt::white, 1.5));
        painter->setBrush(pl.colour);
        painter->drawEllipse(view_.chartPosition(hit->plot, pt.x, pt.y), 4, 4);
    }
}
