#pragma once

// The inner widgets of TQVListBox: the header control and the virtual row list. They only paint
// through their owner and report what the mouse and keyboard do.

#include <QAbstractListModel>
#include <QAbstractScrollArea>
#include <QListView>
#include <QWidget>
#include <functional>
#include <vector>

struct QVHeaderSection {
    QString caption;
    int width = 100;
    int minWidth = 8;
    int maxWidth = 65535;
};

class QVHeader : public QWidget {
    Q_OBJECT
public:
    explicit QVHeader(QWidget* parent);

    std::vector<QVHeaderSection>& sections() { return sections_; }
    const std::vector<QVHeaderSection>& sections() const { return sections_; }
    void setSectionWidth(int i, int width); // kept within the section's minimum and maximum
    int sectionLeft(int i) const;
    // The last section whose left edge is at or left of x (-1 when there are no sections).
    int sectionAt(int x) const;
    int pressedSection() const { return pressed_; }
    // A section border is being dragged: sectionResized comes with every mouse move, and
    // resizeFinished once when the button is released.
    bool isResizing() const { return resizing_ >= 0; }

    std::function<void(QPainter& p, int section, const QRect& rect, bool pressed)> drawSection;
    std::function<void()> beforePaint;

signals:
    void sectionClicked(int section, Qt::MouseButton button, QPoint pos);
    void sectionResized(int section);
    void resizeFinished(int section);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int gripAt(int x) const; // section whose right edge is under x and can be resized

    std::vector<QVHeaderSection> sections_;
    int pressed_ = -1;
    int resizing_ = -1;
    int resizeStartX_ = 0;
    int resizeStartWidth_ = 0;
};

class QVRows : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit QVRows(QWidget* parent);

    int rowCount() const { return rowCount_; }
    void setRowCount(int n);
    int itemHeight() const { return itemHeight_; }
    void setItemHeight(int h);
    int topRow() const;
    void setTopRow(int row);
    int visibleRowCapacity() const; // rows that fit, the last one possibly cut
    int rowAt(int y) const;         // -1 below the last row
    QRect rowRect(int row) const;   // in viewport coordinates
    int currentRow() const { return current_; }
    void setCurrentRow(int row); // -1: none; scrolls it into view

    std::function<void(QPainter& p, int row, const QRect& rect, bool selected)> drawRow;
    std::function<void(QPainter& p, const QRect& rect)> drawEmpty;

signals:
    void currentRowChanged(int row);
    void rowMouseMove(QMouseEvent* e);
    void rowMousePress(QMouseEvent* e);
    void rowMouseRelease(QMouseEvent* e);
    void rowsLeft();
    void clicked();
    void doubleClicked();
    void viewportResized();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void updateScrollRange();

    int rowCount_ = 0;
    int itemHeight_ = 16;
    int current_ = -1;
};

// The values of one column with their filter marks, shown in the three-state pop-up.
class FilterValuesModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void reset(QStringList values, std::vector<Qt::CheckState> states);
    const QStringList& values() const { return values_; }
    const std::vector<Qt::CheckState>& states() const { return states_; }
    void cycle(int row); // checked -> unchecked -> grayed -> checked

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QStringList values_;
    std::vector<Qt::CheckState> states_;
};

class FilterPopup : public QListView {
    Q_OBJECT
public:
    explicit FilterPopup(QWidget* parent);
    FilterValuesModel& values() { return model_; }
    // Draws its values in these colours, whatever the application's palette.
    void setColours(const QColor& background, const QColor& text, const QColor& selectedBackground,
                    const QColor& selectedText);
    // Changes the mark of one value as a click on it does.
    void cycle(int row);

signals:
    void marksChanged();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    FilterValuesModel model_;
};
