#pragma once

#include "ChartData.h"

#include <QByteArray>
#include <QChartView>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ChartTrace;
class LogTable;
class QAbstractAxis;
class QLineSeries;
class QValueAxis;

// The chart of a reply's numbers over time: up to four columns, each with its own y axis and colour,
// along the messages' time (or their row number when the reply has no time). The lines are drawn
// from at most a few points per pixel column; every point stays for hover and clicks. The wheel
// zooms the x axis around the mouse, a drag pans it, a double-click shows all; hovering shows the
// nearest point's time and value, and a click on a point emits its row.
class ChartView : public QChartView {
    Q_OBJECT
public:
    static constexpr int kMaxColumns = 4;

    struct Plot {
        ChartSeriesData data;
        QColor colour;
        double yMin = 0, yMax = 1;
        QLineSeries* series = nullptr; // the legend's entry
        QValueAxis* axis = nullptr;
        std::vector<int> indexOfRow; // per table row: its point, or -1
    };
    struct Hit {
        int plot = -1;
        std::size_t index = 0;
    };

    explicit ChartView(QWidget* parent = nullptr);
    ~ChartView() override;

    // Shows a table with its chart values (made from it); the plotted columns are set anew after.
    void SetTable(std::shared_ptr<const LogTable> table, std::shared_ptr<const ChartData> data);
    void clearAll();
    const ChartData* data() const { return data_.get(); }
    // Plots these columns of the table (up to kMaxColumns, unknown ones passed over); keeps the x range.
    void setColumns(const QStringList& columns);
    QStringList plottedColumns() const;
    const std::vector<Plot>& plots() const { return plots_; }

    // Marks the points of these table rows; an empty list removes the marks.
    void highlightRows(const QList<int>& rows);
    const QList<int>& highlightedRows() const { return highlighted_; }

    // The x range in view, and the whole one.
    double xMin() const { return xMin_; }
    double xMax() const { return xMax_; }
    void showAll();
    // Zooms the x axis to the span of these table rows (a trip or a stop chosen elsewhere).
    void zoomToRows(const QList<int>& rows);
    // Zooms the x axis by factor (below 1 zooms in) around the x at the given view position.
    void zoomAt(double factor, double viewX);
    // Moves the x range by a distance in pixels (positive: to later times).
    void panBy(double pixels);

    // The point nearest to a position in the view, when within maxDistance pixels of it.
    std::optional<Hit> pointAt(QPointF viewPos, double maxDistance) const;
    // Where a point is drawn, in the view's coordinates.
    QPointF viewPosition(const Hit& hit) const;
    // The hover text of a point: its time (or row number) and column with value.
    QString pointText(const Hit& hit) const;
    // Where a point lies in the chart's coordinates (the drawing of the lines).
    QPointF chartPosition(int plot, double x, double y) const;
    const std::optional<Hit>& hovered() const { return hovered_; }

    // Writes the chart as shown, at the view's size, as PNG or SVG (by the file's extension), with the
    // device and period as its title; the file is replaced only once complete. On failure returns
    // false with the reason in *error.
    bool savePicture(const QString& path, QString* error);
    // The same, the picture drawn now and encoded and written on a worker thread; done gets the
    // reason of a failure (empty on success) on this thread.
    void savePictureInBackground(const QString& path, std::function<void(const QString& error)> done);
    // The name the save dialog proposes: "DEVEUI_FROM_TO_chart.png".
    QString proposedFileName() const;

signals:
    void rowClicked(int row);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void rebuildXAxis();
    void updateXTicks();
    static QValueAxis* makeYAxis(double lo, double hi);
    void applyXRange(double lo, double hi);
    void removePlots();
    void updateHover(QPointF viewPos);
    void saveFromMenu();
    // A picture of the chart: an image (for PNG) or an SVG's text.
    struct Picture {
        QImage image;
        QByteArray svg;
    };
    QString pictureTitle() const;
    Picture renderPicture(bool svg);
    static bool writePicture(const QString& path, const Picture& picture, QString* error);
    bool plotsColumn(const QString& column) const;

    std::shared_ptr<const LogTable> table_;
    std::shared_ptr<const ChartData> data_;
    std::vector<Plot> plots_;
    QAbstractAxis* xAxis_ = nullptr;
    bool timeAxis_ = false;
    std::vector<TimeTick> timeTicks_; // the labels of the time axis
    double fullMin_ = 0, fullMax_ = 1, xMin_ = 0, xMax_ = 1;
    QList<int> highlighted_;
    std::optional<Hit> hovered_;
    ChartTrace* trace_;
    std::optional<QPointF> pressAt_;
    double dragX_ = 0;
    bool dragging_ = false;
    QString saveFolder_;
};
