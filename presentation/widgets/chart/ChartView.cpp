/*
 * Shows chosen columns of a table's chart values as lines over one x axis of time or row number,
 * each column with its own y axis, and handles zoom, pan, hover, clicks and saving as a picture.
 * SetTable swaps the table and data and rebuilds the x axis. setColumns then builds one Plot per
 * column, and the trace, the hit tests and the tooltips all read its points, y range and row
 * index. xMin_ and xMax_ change only in applyXRange, which clamps the range, relabels the axis and
 * invalidates the trace's kept points. Saving draws the picture on the calling thread and encodes
 * and writes it in writePicture.
 */
#include "ChartView.h"

#include "BackgroundRelease.h"
#include "BackgroundTask.h"
#include "ChartTrace.h"
#include "LogTable.h"

#include <QApplication>
#include <QBuffer>
#include <QCategoryAxis>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsLayout>
#include <QImage>
#include <QLegend>
#include <QLineSeries>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QTextDocument>
#include <QToolTip>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <tuple>

namespace {

// Told apart on the dark background and with the common colour-blindnesses; a column takes the colour
// of its place in the offered list.
const QColor kColours[] = {QColor(0x56, 0xb4, 0xe9), QColor(0xe6, 0x9f, 0x00), QColor(0x00, 0x9e, 0x73),
                           QColor(0xcc, 0x79, 0xa7), QColor(0xf0, 0xe4, 0x42), QColor(0xd5, 0x5e, 0x00),
                           QColor(0x99, 0x99, 0xff), QColor(0xdd, 0xdd, 0xdd)};
// The count chartColourSlot is given to choose a slot in kColours with.
constexpr int kColourCount = int(std::size(kColours));

// applyXRange keeps the span in view no narrower than these, or than the full span if that is
// smaller; rebuildXAxis pads a full range narrower than them.
constexpr double kMinTimeSpanMs = 10'000; // zoomed in no further than 10 s, or 2 rows
constexpr double kMinRowSpan = 2;
// Pixels from a point that the mouse may be to mark it; a click picks the point marked.
constexpr int kHoverDistance = 24;

// Text without the control characters an SVG (XML) cannot hold, each a space.
QString withoutControls(QString text) {
    // Each UTF-16 unit below 0x20, tabs and newlines included, and the noncharacters U+FFFE and
    // U+FFFF become spaces, so the length stays the same.
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0xfffe || c.unicode() == 0xffff)
            c = QLatin1Char(' ');
    return text;
}

// Text for markup, shown as written: the chart's rich-text labels (legend, axis titles, title) and
// the SVG's title and description.
QString markupText(const QString& text) {
    // Controls go first, then &, < and > become entities, so a column named "<b>" shows as those
    // three characters and not as bold.
    return withoutControls(text).toHtmlEscaped();
}

} // namespace

ChartView::ChartView(QWidget* parent) : QChartView(parent) {
    setObjectName(QStringLiteral("chartView"));
    auto* chart = new QChart;
    chart->setTheme(QChart::ChartThemeDark);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignTop);
    chart->setMargins(QMargins(4, 4, 4, 4));
    setChart(chart);
    setFrameShape(QFrame::NoFrame);
    setRenderHint(QPainter::Antialiasing);
    setRubberBand(QChartView::NoRubberBand);
    setMouseTracking(true);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // Made after setChart, as a child item of the chart, so it lives in the chart's scene and is
    // deleted with the chart.
    trace_ = new ChartTrace(*this, chart);
    // Each resize of the plot area gives the trace its new area and recounts the time labels,
    // whose number depends on the width.
    connect(chart, &QChart::plotAreaChanged, this, [this](const QRectF& area) {
        trace_->setArea(area);
        updateXTicks();
    });
    // Starts with no table: a row axis whose range 0 to 1 is padded to -1 to 2.
    clearAll();
}

ChartView::~ChartView() = default;

void ChartView::clearAll() {
    SetTable(nullptr, nullptr);
}

void ChartView::SetTable(std::shared_ptr<const LogTable> table, std::shared_ptr<const ChartData> data) {
    // Plots go first, while their series still refer to the old table's data.
    removePlots();
    ReleaseInBackground(std::exchange(table_, std::move(table)));
    // Data without a table is dropped, so whenever data_ is set table_ is too; setColumns and
    // proposedFileName dereference table_ on that ground.
    ReleaseInBackground(std::exchange(data_, table_ && data ? std::move(data) : nullptr));
    // Row numbers of the old table would mark unrelated points in the new one.
    highlighted_.clear();
    // Also resets the view to the new full range.
    rebuildXAxis();
}

void ChartView::rebuildXAxis() {
    const bool time = data_ && data_->timeAxis();
    // An axis of the other kind is removed and deleted; one of the same kind is kept with its
    // settings.
    if (xAxis_ && time != timeAxis_) {
        chart()->removeAxis(xAxis_);
        delete xAxis_;
        xAxis_ = nullptr;
    }
    if (xAxis_) {
        // The same kind of axis as before: kept.
    } else if (time) {
        // Labels at round times, placed by updateXTicks.
        auto* times = new QCategoryAxis;
        // Each label sits on its category's end value, the tick's time, not midway between ticks.
        times->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        xAxis_ = times;
        chart()->addAxis(xAxis_, Qt::AlignBottom);
    } else {
        auto* rows = new QValueAxis;
        rows->setLabelFormat(QStringLiteral("%.0f"));
        rows->setTickType(QValueAxis::TicksDynamic);
        // Anchored at 0, so labels fall on multiples of the step updateXTicks sets, e.g. step 5
        // labels rows 0, 5, 10.
        rows->setTickAnchor(0);
        rows->setTitleText(QStringLiteral("Row"));
        xAxis_ = rows;
        chart()->addAxis(xAxis_, Qt::AlignBottom);
    }
    timeAxis_ = time;
    // Without data, or when the data has no range, the full range is 0 to 1.
    const auto range = data_ ? data_->xRange() : std::nullopt;
    fullMin_ = range ? range->first : 0;
    fullMax_ = range ? range->second : 1;
    // A range narrower than the minimum span is widened by the same amount on both sides, e.g.
    // rows 3 to 3 become 2 to 4.
    if (fullMax_ - fullMin_ < (time ? kMinTimeSpanMs : kMinRowSpan)) {
        const double pad = time ? 1800'000.0 : 1.0; // one lone message: half an hour (a row) either side
        fullMin_ -= pad;
        fullMax_ += pad;
    }
    applyXRange(fullMin_, fullMax_);
}

void ChartView::removePlots() {
    // Series and axes leave the chart before they are deleted, so the chart keeps no pointer to
    // them.
    for (Plot& plot : plots_) {
        chart()->removeSeries(plot.series);
        delete plot.series;
        chart()->removeAxis(plot.axis);
        delete plot.axis;
    }
    plots_.clear();
    // The hover names an index into plots_ and goes with them.
    hovered_.reset();
    trace_->invalidate();
}

void ChartView::setColumns(const QStringList& columns) {
    removePlots();
    // Without data nothing is plotted; removePlots has already invalidated the trace.
    if (!data_)
        return;
    for (const QString& name : columns) {
        // Columns past the limit are not looked at.
        if (int(plots_.size()) == kMaxColumns)
            break;
        Plot plot;
        plot.data = data_->series(*table_, name);
        // A series without a column name is passed over, and so is a column already plotted, so a
        // name listed twice is plotted once.
        if (plot.data.column.isEmpty() || plotsColumn(plot.data.column))
            continue;
        plot.colour = kColours[chartColourSlot(data_->columns(), plot.data.column, kColourCount)];
        plot.series = new QLineSeries;
        plot.series->setName(markupText(plot.data.column));
        plot.series->setColor(plot.colour);
        chart()->addSeries(plot.series);
        // The y range spans the points' values; with no points it starts as 0 to 1 before
        // chartYRange.
        const auto [lo, hi] = std::minmax_element(plot.data.points.begin(), plot.data.points.end(),
                                                  [](const ChartPoint& a, const ChartPoint& b) { return a.y < b.y; });
        const bool none = lo == plot.data.points.end();
        std::tie(plot.yMin, plot.yMax) = chartYRange(none ? 0 : lo->y, none ? 1 : hi->y);
        plot.axis = makeYAxis(plot.yMin, plot.yMax);
        plot.axis->setTitleText(markupText(plot.data.column));
        plot.axis->setTitleBrush(plot.colour);
        plot.axis->setLabelsColor(plot.colour);
        plot.axis->setLinePenColor(plot.colour);
        // Only the first plot draws grid lines, so the axes of several plots do not lay different
        // grids over one another.
        plot.axis->setGridLineVisible(plots_.empty());
        // A value axis has widened the range to nice numbers; points are placed by that range so
        // they match its labels. A category axis keeps the data range, as the axis itself runs 0
        // to 1.
        if (!qobject_cast<QCategoryAxis*>(plot.axis)) {
            plot.yMin = plot.axis->min();
            plot.yMax = plot.axis->max();
        }
        // Axes alternate sides: plots 0 and 2 on the left, 1 and 3 on the right.
        chart()->addAxis(plot.axis, plots_.size() % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight);
        plot.series->attachAxis(xAxis_);
        plot.series->attachAxis(plot.axis);
        // One slot per table row, at least one, -1 where the row has no point; each point's row
        // must be below rowCount or the next loop writes past the end.
        plot.indexOfRow.assign(std::size_t(std::max(table_->rowCount(), 1)), -1);
        for (std::size_t i = 0; i < plot.data.points.size(); ++i)
            plot.indexOfRow[std::size_t(plot.data.points[i].row)] = int(i);
        plots_.push_back(std::move(plot));
    }
    trace_->invalidate();
}

// A y axis from lo to hi with labels at round numbers; for a range too wide for the axis's own
// arithmetic (wider than the largest double), labels at its ends and middle, the axis itself 0 to 1.
QValueAxis* ChartView::makeYAxis(double lo, double hi) {
    // An infinite difference means the span overflows, e.g. lo -1e308 and hi 1e308 give 2e308,
    // more than a double holds.
    if (std::isfinite(hi - lo)) {
        auto* axis = new QValueAxis;
        axis->setLabelFormat(QStringLiteral("%g"));
        axis->setRange(lo, hi);
        axis->applyNiceNumbers();
        // Nice numbers can widen a huge range past what a double holds; then the plain lo to hi is
        // kept.
        if (!std::isfinite(axis->max() - axis->min()))
            axis->setRange(lo, hi);
        return axis;
    }
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setRange(0, 1);
    axis->setStartValue(0);
    // Labels at the quarters, each value mixed as lo*(1-f) + hi*f, so no difference of the two is
    // formed and none overflows.
    for (const double f : {0.0, 0.25, 0.5, 0.75, 1.0})
        axis->append(QString::number(lo * (1 - f) + hi * f, 'g', 3), f);
    return axis;
}

bool ChartView::plotsColumn(const QString& column) const {
    return std::any_of(plots_.begin(), plots_.end(), [&](const Plot& p) { return p.data.column == column; });
}

QStringList ChartView::plottedColumns() const {
    QStringList names;
    for (const Plot& plot : plots_)
        names << plot.data.column;
    return names;
}

void ChartView::highlightRows(const QList<int>& rows) {
    highlighted_ = rows;
    trace_->update();
}

void ChartView::showAll() {
    applyXRange(fullMin_, fullMax_);
}

void ChartView::zoomToRows(const QList<int>& rows) {
    if (!data_ || plots_.empty())
        return;
    std::optional<double> lo, hi;
    for (int row : rows)
        if (std::optional<double> x = data_->x(row)) {
            lo = lo ? std::min(*lo, *x) : *x;
            hi = hi ? std::max(*hi, *x) : *x;
        }
    if (lo)
        applyXRange(*lo, *hi);
}

void ChartView::applyXRange(double lo, double hi) {
    const bool time = timeAxis_;
    const double full = fullMax_ - fullMin_;
    // The span is clamped between the minimum (or the full span, when that is smaller) and the
    // full span, then centred on the asked middle and shifted into the full range. E.g. full -1 to
    // 101, asked 99 to 100: span 2, centre 99.5, giving 98.5 to 100.5. Asked 100 to 110: span 10,
    // lo clamped to 91, giving 91 to 101.
    double span = std::clamp(hi - lo, std::min(time ? kMinTimeSpanMs : kMinRowSpan, full), full);
    double centre = (lo + hi) / 2;
    lo = std::clamp(centre - span / 2, fullMin_, fullMax_ - span);
    hi = lo + span;
    xMin_ = lo;
    xMax_ = hi;
    // Matches both kinds, since a category axis is a value axis too.
    if (auto* value = qobject_cast<QValueAxis*>(xAxis_))
        value->setRange(lo, hi);
    updateXTicks();
    // The hovered point may now be out of view, and the trace's kept points were chosen for the
    // old range.
    hovered_.reset();
    trace_->invalidate();
}

// The x axis's labels for the range in view and the plot's width: round times, or whole rows.
void ChartView::updateXTicks() {
    // About one time label per 110 pixels or one row label per 80, from 2 to 12 either way; e.g.
    // 660 pixels asks for 6 time labels.
    const double width = chart()->plotArea().width();
    if (auto* times = qobject_cast<QCategoryAxis*>(xAxis_); times && timeAxis_) {
        // Each change of the labels lays the axis out anew: only when they change (a pan mostly keeps them).
        std::vector<TimeTick> ticks = timeTicks(xMin_, xMax_, std::clamp(int(width / 110), 2, 12));
        if (ticks == timeTicks_ && times->count() == int(ticks.size()))
            return;
        for (const QString& label : times->categoriesLabels())
            times->remove(label);
        if (!ticks.empty())
            times->setStartValue(ticks.front().ms - 1);
        for (const TimeTick& tick : ticks)
            times->append(tick.label, tick.ms);
        timeTicks_ = std::move(ticks);
    } else if (auto* rows = qobject_cast<QValueAxis*>(xAxis_)) {
        rows->setTickInterval(rowTickStep(xMax_ - xMin_, std::clamp(int(width / 80), 2, 12)));
    }
}

void ChartView::zoomAt(double factor, double viewX) {
    const QRectF area = chart()->plotArea();
    if (area.width() <= 0)
        return;
    // The view x is mapped through the scene into chart coordinates, where the plot area is given.
    // A mouse beyond the area is clamped to the nearer edge.
    const double chartX = chart()->mapFromScene(mapToScene(QPoint(int(viewX), 0))).x();
    const double t = std::clamp((chartX - area.left()) / area.width(), 0.0, 1.0);
    const double at = xMin_ + t * (xMax_ - xMin_);
    // The x under the mouse stays put while both sides' distances from it scale by factor: range 0
    // to 100 with the mouse at 25 and factor 0.8 gives 5 to 85.
    applyXRange(at - (at - xMin_) * factor, at + (xMax_ - at) * factor);
}

void ChartView::panBy(double pixels) {
    const double width = chart()->plotArea().width();
    if (width <= 0)
        return;
    // Pixels are turned into x units at the current scale: 50 pixels over a 500 pixel plot showing
    // 1000 rows moves 100 rows. At the ends applyXRange stops the move and keeps the span.
    const double dx = pixels / width * (xMax_ - xMin_);
    applyXRange(xMin_ + dx, xMax_ + dx);
}

QPointF ChartView::chartPosition(int plot, double x, double y) const {
    const QRectF area = chart()->plotArea();
    const Plot& p = plots_[std::size_t(plot)];
    // Linear across the plot area's width; an x outside the range in view lands outside the area.
    // y is measured up from the bottom by chartFraction of the plot's range.
    const double px = area.left() + (x - xMin_) / (xMax_ - xMin_) * area.width();
    const double py = area.bottom() - chartFraction(y, p.yMin, p.yMax) * area.height();
    return {px, py};
}

QPointF ChartView::viewPosition(const Hit& hit) const {
    const ChartPoint& pt = plots_[std::size_t(hit.plot)].data.points[hit.index];
    return mapFromScene(chart()->mapToScene(chartPosition(hit.plot, pt.x, pt.y)));
}

std::optional<ChartView::Hit> ChartView::pointAt(QPointF viewPos, double maxDistance) const {
    const QRectF area = chart()->plotArea();
    const QPointF at = chart()->mapFromScene(mapToScene(viewPos.toPoint()));
    // A position more than maxDistance outside the plot area hits nothing; so does a plot of zero
    // width, which the division below could not handle.
    if (area.width() <= 0 || !area.adjusted(-maxDistance, -maxDistance, maxDistance, maxDistance).contains(at))
        return std::nullopt;
    // Only points whose x lies within maxDistance pixels on either side are looked at. lower_bound
    // finds the first one, so each plot's points must be sorted by x.
    const double perPixel = (xMax_ - xMin_) / area.width();
    const double xLo = xMin_ + (at.x() - maxDistance - area.left()) * perPixel;
    const double xHi = xMin_ + (at.x() + maxDistance - area.left()) * perPixel;
    std::optional<Hit> best;
    // Squared distances are compared, so no root is taken; with <= a later point or plot wins a
    // tie.
    double bestDistance = maxDistance * maxDistance;
    for (int p = 0; p < int(plots_.size()); ++p) {
        const auto& pts = plots_[std::size_t(p)].data.points;
        auto it = std::lower_bound(pts.begin(), pts.end(), xLo, [](const ChartPoint& a, double v) { return a.x < v; });
        // Many points under the mouse: every one is looked at up to a bound, which a pixel column
        // of a long log stays far below.
        for (int seen = 0; it != pts.end() && it->x <= xHi && seen < 50000; ++it, ++seen) {
            const QPointF d = chartPosition(p, it->x, it->y) - at;
            const double distance = d.x() * d.x() + d.y() * d.y();
            if (distance <= bestDistance) {
                bestDistance = distance;
                best = Hit{p, std::size_t(it - pts.begin())};
            }
        }
    }
    return best;
}

QString ChartView::pointText(const Hit& hit) const {
    const Plot& plot = plots_[std::size_t(hit.plot)];
    const ChartPoint& pt = plot.data.points[hit.index];
    const QString where =
        data_->timeAxis() ? QDateTime::fromMSecsSinceEpoch(qint64(pt.x)).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                          : QStringLiteral("Row %1").arg(pt.row);
    // 12 significant digits show the value nearly as stored.
    return QStringLiteral("%1\n%2: %3").arg(where, plot.data.column, QString::number(pt.y, 'g', 12));
}

void ChartView::updateHover(QPointF viewPos) {
    const std::optional<Hit> hit = pointAt(viewPos, kHoverDistance);
    // Only a change of point repaints the trace and moves the tooltip; further moves over the same
    // point do nothing.
    const bool changed = hit.has_value() != hovered_.has_value() ||
                         (hit && (hit->plot != hovered_->plot || hit->index != hovered_->index));
    hovered_ = hit;
    if (!changed)
        return;
    trace_->update();
    if (hit)
        QToolTip::showText(mapToGlobal(viewPosition(*hit).toPoint()),
                           Qt::convertFromPlainText(pointText(*hit), Qt::WhiteSpaceNoWrap), this);
    else
        QToolTip::hideText();
}

void ChartView::wheelEvent(QWheelEvent* event) {
    // 120 units per notch; each notch forward zooms in to 0.8 of the span and each one back zooms
    // out by 1.25, e.g. two notches give 0.64. An ignored wheel goes on to the parent.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0 || plots_.empty()) {
        event->ignore();
        return;
    }
    zoomAt(std::pow(0.8, steps), event->position().x());
    event->accept();
}

void ChartView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QChartView::mousePressEvent(event);
        return;
    }
    // pressAt_ marks a left press this view took, so the release can tell its own presses apart;
    // dragX_ is the last x that was panned to.
    pressAt_ = event->position();
    dragX_ = event->position().x();
    dragging_ = false;
    event->accept();
}

void ChartView::mouseMoveEvent(QMouseEvent* event) {
    if (pressAt_ && (event->buttons() & Qt::LeftButton)) {
        // A drag starts only after the mouse moves sideways past the platform's drag distance, so
        // a slightly shaky click still counts as a click.
        if (!dragging_ && std::abs(event->position().x() - pressAt_->x()) > QApplication::startDragDistance()) {
            dragging_ = true;
            setCursor(Qt::ClosedHandCursor);
            QToolTip::hideText();
        }
        if (dragging_) {
            // Moving the mouse right pans to earlier x, so the lines follow the hand.
            panBy(dragX_ - event->position().x());
            dragX_ = event->position().x();
        }
        event->accept();
        return;
    }
    // Hover is followed only when no left-button press of this view is under way.
    updateHover(event->position());
    QChartView::mouseMoveEvent(event);
}

void ChartView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressAt_) {
        QChartView::mouseReleaseEvent(event);
        return;
    }
    // A release without a drag is a click; the hit test uses the release position, not the press.
    const bool click = !dragging_;
    pressAt_.reset();
    dragging_ = false;
    unsetCursor();
    if (click)
        if (const std::optional<Hit> hit = pointAt(event->position(), kHoverDistance)) {
            const int row = plots_[std::size_t(hit->plot)].data.points[hit->index].row;
            highlightRows({row});
            emit rowClicked(row);
        }
    event->accept();
}

void ChartView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        showAll();
    event->accept();
}

void ChartView::leaveEvent(QEvent* event) {
    if (hovered_) {
        hovered_.reset();
        trace_->update();
    }
    QChartView::leaveEvent(event);
}

void ChartView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("Save chart as PNG or SVG..."), this, &ChartView::saveFromMenu);
    menu.addAction(QStringLiteral("Show all"), this, &ChartView::showAll);
    menu.exec(event->globalPos());
}

void ChartView::saveFromMenu() {
    // The folder saved to last in this view is proposed.
    const QString proposed =
        saveFolder_.isEmpty() ? proposedFileName() : QDir(saveFolder_).filePath(proposedFileName());
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save chart"), proposed,
                                                QStringLiteral("PNG picture (*.png);;SVG picture (*.svg)"));
    if (path.isEmpty())
        return;
    // A name without .png or .svg gets .png added, whatever filter was picked: "trip" becomes
    // "trip.png", and "a.jpg" becomes "a.jpg.png".
    if (const QString suffix = QFileInfo(path).suffix().toLower(); suffix != "png" && suffix != "svg")
        path += QStringLiteral(".png");
    saveFolder_ = QFileInfo(path).absolutePath();
    // Only a failure is reported, in a warning box.
    savePictureInBackground(path, [this](const QString& error) {
        if (!error.isEmpty())
            QMessageBox::warning(this, QStringLiteral("Save chart"), error);
    });
}

QString ChartView::proposedFileName() const {
    return data_ ? chartFileName(*table_, *data_) : QStringLiteral("chart.png");
}

void ChartView::savePictureInBackground(const QString& path, std::function<void(const QString& error)> done) {
    // Drawn here; encoded and written on a worker thread, the window painting meanwhile.
    Picture picture = renderPicture(QFileInfo(path).suffix().toLower() == QLatin1String("svg"));
    runInBackground<QString>(
        this,
        [path, picture = std::move(picture)] {
            QString error;
            writePicture(path, picture, &error);
            return error;
        },
        std::move(done));
}

QString ChartView::pictureTitle() const {
    return data_ ? chartTitle(*table_, *data_) : QString();
}

// The chart as shown, with the device and period as its title: an image, or an SVG's text.
ChartView::Picture ChartView::renderPicture(bool svg) {
    QToolTip::hideText();
    const std::optional<Hit> hovered = std::exchange(hovered_, std::nullopt); // no hover mark in the picture
    const QString title = pictureTitle();
    // The title is there only while drawing. Activating the layout fits the plot area to it before
    // the render and back afterwards.
    chart()->setTitle(markupText(title));
    chart()->layout()->activate();
    // Drawn at the viewport's size, one picture pixel per view pixel.
    const QRect area(QPoint(0, 0), viewport()->size());
    Picture picture;
    if (svg) {
        QBuffer buffer(&picture.svg);
        buffer.open(QIODevice::WriteOnly);
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(area.size());
        generator.setViewBox(area);
        generator.setTitle(markupText(title));
        generator.setDescription(markupText(plottedColumns().join(QStringLiteral(", "))));
        QPainter painter(&generator);
        render(&painter, QRectF(area), area);
    } else {
        picture.image = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
        // Filled with the chart's background colour first, so anything the render leaves unpainted
        // is not transparent in the PNG.
        picture.image.fill(chart()->backgroundBrush().color());
        QPainter painter(&picture.image);
        painter.setRenderHint(QPainter::Antialiasing);
        render(&painter, QRectF(area), area);
    }
    chart()->setTitle(QString());
    chart()->layout()->activate();
    // The hover is restored, so the view shows its mark again.
    hovered_ = hovered;
    return picture;
}

// Encodes the picture in memory (no encoder writes to the file, so nothing is said but the reason of
// a failed write) and replaces the file with it once it is written whole.
bool ChartView::writePicture(const QString& path, const Picture& picture, QString* error) {
    QByteArray bytes = picture.svg;
    // renderPicture fills one of the two: an image is PNG-encoded here, an SVG's text is used as
    // it is.
    if (!picture.image.isNull()) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.image.save(&buffer, "PNG");
    }
    // No bytes means encoding failed or the picture was empty.
    if (bytes.isEmpty()) {
        *error = QStringLiteral("%1: the picture could not be made").arg(path);
        return false;
    }
    QSaveFile file(path);
    // Unbuffered: a failed write (a full disk) is told with its reason at once.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    // Cleared so that an errno read after the write comes from it and not from earlier calls.
    errno = 0;
    const bool written = file.write(bytes) == bytes.size();
    const int writeErrno = errno;
    // Commit happens only after a complete write; QSaveFile writes to a temporary file, and
    // without a commit the existing file is left as it was.
    if (!written || !file.commit()) {
        // The file's own words, or the system's when it has none (a write cut short by a full disk).
        QString reason = file.errorString();
        if (file.error() == QFileDevice::NoError || reason == QLatin1String("Unknown error"))
            reason = writeErrno ? QString::fromLocal8Bit(std::strerror(writeErrno)) : QStringLiteral("not written");
        *error = QStringLiteral("%1: %2").arg(path, reason);
        return false;
    }
    return true;
}

bool ChartView::savePicture(const QString& path, QString* error) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Unlike the menu, which adds .png, a wrong extension is refused here.
    if (suffix != QLatin1String("png") && suffix != QLatin1String("svg")) {
        *error = QStringLiteral("%1: the name must end in .png or .svg").arg(path);
        return false;
    }
    // Drawn, encoded and written on the calling thread.
    return writePicture(path, renderPicture(suffix == QLatin1String("svg")), error);
}
