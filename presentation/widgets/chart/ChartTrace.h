#pragma once

#include <QGraphicsItem>
#include <QRectF>
#include <cstddef>
#include <vector>

class ChartView;

// Draws the chart's lines over its plot area, from the points reducePoints keeps for the range in
// view and the area's width (kept until either changes), broken where a row has no value; a point
// alone between breaks shows as a dot, as do all points once few are in view. Also draws the marks
// of the rows selected elsewhere and of the point under the mouse.
class ChartTrace : public QGraphicsItem {
public:
    ChartTrace(const ChartView& view, QGraphicsItem* parent);

    void setArea(const QRectF& area);
    // The points or the range changed: the kept points are chosen anew at the next paint.
    void invalidate();

    QRectF boundingRect() const override { return area_; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    void paintPlot(QPainter* painter, int plot, const std::vector<std::size_t>& kept) const;
    void paintMarks(QPainter* painter) const;

    const ChartView& view_;
    QRectF area_;
    bool valid_ = false;
    double keptMin_ = 0, keptMax_ = 0;
    int keptPixels_ = 0;
    std::vector<std::vector<std::size_t>> kept_;
};
