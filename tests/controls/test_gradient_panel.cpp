/*
 * Tests of TGradientPanel. loaded() pins a panel to the top of a plain parent at full width and
 * keeps it there as the parent resizes. In a layout, loaded() moves the panel to the front
 * instead. Its light and dark looks are checked by reading pixels down one column of a grabbed
 * image.
 */
#include "GradientPanel.h"

#include <QImage>
#include <QVBoxLayout>
#include <gtest/gtest.h>

TEST(GradientPanel, AlignsToTheTopOfItsParent) {
    QWidget plain;
    plain.resize(300, 200);
    auto* pinned = new TGradientPanel(&plain);
    pinned->setGeometry(20, 120, 100, 24);
    plain.show();
    pinned->loaded();
    // loaded() keeps the height of 24 but moves the panel to (0,0) and stretches it to the
    // parent's width of 300. The resize to 400 checks that it follows later changes too.
    EXPECT_EQ(pinned->geometry(), QRect(0, 0, 300, 24));
    plain.resize(400, 200);
    EXPECT_EQ(pinned->geometry(), QRect(0, 0, 400, 24));

    QWidget boxed;
    auto* layout = new QVBoxLayout(&boxed);
    auto* above = new QWidget(&boxed);
    layout->addWidget(above);
    auto* panel = new TGradientPanel(&boxed);
    layout->addWidget(panel);
    // The panel was added second, after "above", so loaded() taking it to index 0 shows it moves
    // itself to the top of the layout.
    EXPECT_EQ(layout->indexOf(panel), 1);
    panel->loaded();
    EXPECT_EQ(layout->indexOf(panel), 0);
}

TEST(GradientPanel, LightAndDarkLooks) {
    TGradientPanel panel;
    panel.setCaption("Title");
    panel.resize(200, 24);
    const int h = 24;
    QImage light = panel.grab().toImage();
    // White at the top to (192,192,192) at the bottom.
    EXPECT_GE(QColor(light.pixel(150, 0)).red(), 250);
    // The bottom row is checked within 192 to 196 rather than exactly.
    EXPECT_LE(QColor(light.pixel(150, h - 1)).red(), 196);
    EXPECT_GE(QColor(light.pixel(150, h - 1)).red(), 192);

    panel.Dark = true; // seen at the next paint
    const QImage dark = panel.grab().toImage();
    struct Row {
        int y;
        QColor colour;
    };
    // Expected dark colours for chosen rows, counted from both edges through h so they hold for
    // the height of 24.
    const Row rows[] = {{0, QColor(0, 0, 0)},        {1, QColor(81, 84, 88)},     {2, QColor(72, 75, 80)},
                        {h - 4, QColor(72, 75, 80)}, {h - 2, QColor(56, 59, 64)}, {h - 1, QColor(28, 28, 28)}};
    for (const Row& r : rows)
        EXPECT_EQ(QColor(dark.pixel(150, r.y)), r.colour) << "row " << r.y;
}
