#include "ChartView.h"

#include "ChartTrace.h"
#include "LogTable.h"

#include <QApplication>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLegend>
#include <QLineSeries>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QToolTip>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

// Told apart on the dark background and with the common colour-blindnesses.
const QColor kColours[ChartView::kMaxColumns] = {QColor(0x56, 0xb4, 0xe9), QColor(0xe6, 0x9f, 0x00),
                                                 QColor(0x00, 0x9e, 0x73), QColor(0xcc, 0x79, 0xa7)};

constexpr double kMinTimeSpanMs = 10'000; // zoomed in no further than 10 s, or 2 rows
constexpr double kMinRowSpan = 2;
// Pixels from a point that the mouse may be to mark it; a click picks the point marked.
constexpr int kHoverDistance = 24;

QString TimeFormat(double spanMs) {
    if (spanMs > 20 * 86400'000.0)
        return QStringLiteral("yyyy-MM-dd");
    if (spanMs > 86400'000.0)
        return QStringLiteral("MM-dd hh:mm");
    if (spanMs > 3 * 3600'000.0)
        return QStringLiteral("hh:mm");
    return QStringLiteral("hh:mm:ss");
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
    trace_ = new ChartTrace(*this, chart);
    connect(chart, &QChart::plotAreaChanged, this, [this](const QRectF& area) {
        trace_->setArea(area);
        if (auto* axis = qobject_cast<QDateTimeAxis*>(xAxis_))
            axis->setTickCount(std::clamp(int(area.width() / 130) + 1, 2, 12));
        else if (auto* value = qobject_cast<QValueAxis*>(xAxis_))
            value->setTickCount(std::clamp(int(area.width() / 100) + 1, 2, 12));
    });
    Clear();
}

ChartView::~ChartView() = default;

void ChartView::Clear() {
    SetTable(nullptr, nullptr);
}

void ChartView::SetTable(std::shared_ptr<const LogTable> table, std::shared_ptr<const ChartData> data) {
    removePlots();
    table_ = std::move(table);
    data_ = table_ && data ? std::move(data) : nullptr;
    highlighted_.clear();
    rebuildXAxis();
}

void ChartView::rebuildXAxis() {
    const bool time = data_ && data_->timeAxis();
    if (xAxis_ && time != (qobject_cast<QDateTimeAxis*>(xAxis_) != nullptr)) {
        chart()->removeAxis(xAxis_);
        delete xAxis_;
        xAxis_ = nullptr;
    }
    if (xAxis_) {
        // The same kind of axis as before: kept.
    } else if (time) {
        xAxis_ = new QDateTimeAxis;
        chart()->addAxis(xAxis_, Qt::AlignBottom);
    } else {
        auto* rows = new QValueAxis;
        rows->setLabelFormat(QStringLiteral("%.0f"));
        rows->setTitleText(QStringLiteral("Row"));
        xAxis_ = rows;
        chart()->addAxis(xAxis_, Qt::AlignBottom);
    }
    const auto range = data_ ? data_->XRange() : std::nullopt;
    fullMin_ = range ? range->first : 0;
    fullMax_ = range ? range->second : 1;
    if (fullMax_ - fullMin_ < (time ? kMinTimeSpanMs : kMinRowSpan)) {
        const double pad = time ? 1800'000.0 : 1.0; // one lone message: half an hour (a row) either side
        fullMin_ -= pad;
        fullMax_ += pad;
    }
    applyXRange(fullMin_, fullMax_);
}

void ChartView::removePlots() {
    for (Plot& plot : plots_) {
        chart()->removeSeries(plot.series);
        delete plot.series;
        chart()->removeAxis(plot.axis);
        delete plot.axis;
    }
    plots_.clear();
    hovered_.reset();
    trace_->invalidate();
}

void ChartView::SetColumns(const QStringList& columns) {
    removePlots();
    if (!data_)
        return;
    for (const QString& name : columns) {
        if (int(plots_.size()) == kMaxColumns)
            break;
        Plot plot;
        plot.data = data_->Series(*table_, name);
        if (plot.data.column.isEmpty() || plotsColumn(plot.data.column))
            continue;
        plot.colour = kColours[plots_.size()];
        plot.series = new QLineSeries;
        plot.series->setName(plot.data.column);
        plot.series->setColor(plot.colour);
        chart()->addSeries(plot.series);
        plot.axis = new QValueAxis;
        plot.axis->setTitleText(plot.data.column);
        plot.axis->setLabelFormat(QStringLiteral("%g"));
        plot.axis->setTitleBrush(plot.colour);
        plot.axis->setLabelsColor(plot.colour);
        plot.axis->setLinePenColor(plot.colour);
        plot.axis->setGridLineVisible(plots_.empty());
        const auto [lo, hi] = std::minmax_element(plot.data.points.begin(), plot.data.points.end(),
                                                  [](const ChartPoint& a, const ChartPoint& b) { return a.y < b.y; });
        double yMin = lo == plot.data.points.end() ? 0 : lo->y, yMax = hi == plot.data.points.end() ? 1 : hi->y;
        const double pad = yMax > yMin ? (yMax - yMin) * 0.05 : std::max(1.0, std::abs(yMin) * 0.05);
        plot.axis->setRange(yMin - pad, yMax + pad);
        plot.axis->applyNiceNumbers();
        plot.yMin = plot.axis->min();
        plot.yMax = plot.axis->max();
        chart()->addAxis(plot.axis, plots_.size() % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight);
        plot.series->attachAxis(xAxis_);
        plot.series->attachAxis(plot.axis);
        plot.indexOfRow.assign(std::size_t(std::max(table_->RowCount(), 1)), -1);
        for (std::size_t i = 0; i < plot.data.points.size(); ++i)
            plot.indexOfRow[std::size_t(plot.data.points[i].row)] = int(i);
        plots_.push_back(std::move(plot));
    }
    trace_->invalidate();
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

void ChartView::applyXRange(double lo, double hi) {
    const bool time = qobject_cast<QDateTimeAxis*>(xAxis_) != nullptr;
    const double full = fullMax_ - fullMin_;
    double span = std::clamp(hi - lo, std::min(time ? kMinTimeSpanMs : kMinRowSpan, full), full);
    double centre = (lo + hi) / 2;
    lo = std::clamp(centre - span / 2, fullMin_, fullMax_ - span);
    hi = lo + span;
    xMin_ = lo;
    xMax_ = hi;
    if (auto* axis = qobject_cast<QDateTimeAxis*>(xAxis_)) {
        axis->setFormat(TimeFormat(span));
        axis->setRange(QDateTime::fromMSecsSinceEpoch(qint64(std::floor(lo))),
                       QDateTime::fromMSecsSinceEpoch(qint64(std::ceil(hi))));
        // The axis holds whole milliseconds: draw with what it shows.
        xMin_ = double(axis->min().toMSecsSinceEpoch());
        xMax_ = double(axis->max().toMSecsSinceEpoch());
    } else if (auto* value = qobject_cast<QValueAxis*>(xAxis_)) {
        value->setRange(lo, hi);
    }
    hovered_.reset();
    trace_->invalidate();
}

void ChartView::zoomAt(double factor, double viewX) {
    const QRectF area = chart()->plotArea();
    if (area.width() <= 0)
        return;
    const double chartX = chart()->mapFromScene(mapToScene(QPoint(int(viewX), 0))).x();
    const double t = std::clamp((chartX - area.left()) / area.width(), 0.0, 1.0);
    const double at = xMin_ + t * (xMax_ - xMin_);
    applyXRange(at - (at - xMin_) * factor, at + (xMax_ - at) * factor);
}

void ChartView::panBy(double pixels) {
    const double width = chart()->plotArea().width();
    if (width <= 0)
        return;
    const double dx = pixels / width * (xMax_ - xMin_);
    applyXRange(xMin_ + dx, xMax_ + dx);
}

QPointF ChartView::chartPosition(int plot, double x, double y) const {
    const QRectF area = chart()->plotArea();
    const Plot& p = plots_[std::size_t(plot)];
    const double px = area.left() + (x - xMin_) / (xMax_ - xMin_) * area.width();
    const double py = area.bottom() - (y - p.yMin) / (p.yMax - p.yMin) * area.height();
    return {px, py};
}

QPointF ChartView::viewPosition(const Hit& hit) const {
    const ChartPoint& pt = plots_[std::size_t(hit.plot)].data.points[hit.index];
    return mapFromScene(chart()->mapToScene(chartPosition(hit.plot, pt.x, pt.y)));
}

std::optional<ChartView::Hit> ChartView::pointAt(QPointF viewPos, double maxDistance) const {
    const QRectF area = chart()->plotArea();
    const QPointF at = chart()->mapFromScene(mapToScene(viewPos.toPoint()));
    if (area.width() <= 0 || !area.adjusted(-maxDistance, -maxDistance, maxDistance, maxDistance).contains(at))
        return std::nullopt;
    const double perPixel = (xMax_ - xMin_) / area.width();
    const double xLo = xMin_ + (at.x() - maxDistance - area.left()) * perPixel;
    const double xHi = xMin_ + (at.x() + maxDistance - area.left()) * perPixel;
    std::optional<Hit> best;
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
    return QStringLiteral("%1\n%2: %3").arg(where, plot.data.column, QString::number(pt.y, 'g', 12));
}

void ChartView::updateHover(QPointF viewPos) {
    const std::optional<Hit> hit = pointAt(viewPos, kHoverDistance);
    const bool changed = hit.has_value() != hovered_.has_value() ||
                         (hit && (hit->plot != hovered_->plot || hit->index != hovered_->index));
    hovered_ = hit;
    if (!changed)
        return;
    trace_->update();
    if (hit)
        QToolTip::showText(mapToGlobal(viewPosition(*hit).toPoint()), pointText(*hit), this);
    else
        QToolTip::hideText();
}

void ChartView::wheelEvent(QWheelEvent* event) {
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
    pressAt_ = event->position();
    dragX_ = event->position().x();
    dragging_ = false;
    event->accept();
}

void ChartView::mouseMoveEvent(QMouseEvent* event) {
    if (pressAt_ && (event->buttons() & Qt::LeftButton)) {
        if (!dragging_ && std::abs(event->position().x() - pressAt_->x()) > QApplication::startDragDistance()) {
            dragging_ = true;
            setCursor(Qt::ClosedHandCursor);
            QToolTip::hideText();
        }
        if (dragging_) {
            panBy(dragX_ - event->position().x());
            dragX_ = event->position().x();
        }
        event->accept();
        return;
    }
    updateHover(event->position());
    QChartView::mouseMoveEvent(event);
}

void ChartView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressAt_) {
        QChartView::mouseReleaseEvent(event);
        return;
    }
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
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save chart"), saveFolder_,
                                                QStringLiteral("PNG picture (*.png);;SVG picture (*.svg)"));
    if (path.isEmpty())
        return;
    if (const QString suffix = QFileInfo(path).suffix().toLower(); suffix != "png" && suffix != "svg")
        path += QStringLiteral(".png");
    saveFolder_ = QFileInfo(path).absolutePath();
    QString error;
    if (!SavePicture(path, &error))
        QMessageBox::warning(this, QStringLiteral("Save chart"), error);
}

bool ChartView::SavePicture(const QString& path, QString* error) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("png") && suffix != QLatin1String("svg")) {
        *error = QStringLiteral("%1: the name must end in .png or .svg").arg(path);
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    QToolTip::hideText();
    const std::optional<Hit> hovered = std::exchange(hovered_, std::nullopt); // no hover mark in the picture
    const QRect area(QPoint(0, 0), viewport()->size());
    bool written = true;
    if (suffix == QLatin1String("svg")) {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(area.size());
        svg.setViewBox(area);
        svg.setTitle(plottedColumns().join(QStringLiteral(", ")));
        QPainter painter(&svg);
        render(&painter, QRectF(area), area);
    } else {
        QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(chart()->backgroundBrush().color());
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            render(&painter, QRectF(area), area);
        }
        written = image.save(&file, "PNG");
    }
    hovered_ = hovered;
    if (!written || !file.commit()) {
        *error = QStringLiteral("%1: %2").arg(path, written ? file.errorString() : QStringLiteral("cannot be written"));
        return false;
    }
    return true;
}
