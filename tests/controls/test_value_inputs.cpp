#include "WheelGuard.h"
#include "common/MouseWheel.h"

#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// A tall page in a scroll area, with a spin box near its top and a combo box added later.
struct ScrolledForm {
    ScrolledForm() {
        area.resize(200, 150);
        auto* page = new QWidget;
        page->setMinimumHeight(1000);
        spin = new QSpinBox(page);
        spin->setGeometry(10, 10, 80, 24);
        spin->setValue(50);
        area.setWidget(page);
        other = new QSpinBox(page);
        other->setGeometry(10, 40, 80, 24);
        area.show();
        QApplication::setActiveWindow(&area);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&area));
    }
    QScrollArea area;
    QSpinBox* spin;
    QSpinBox* other;
};
} // namespace

TEST(WheelGuard, AnUnfocusedInputPassesTheWheelToThePageBeneath) {
    ScrolledForm form;
    GuardWheel(&form.area);
    EXPECT_EQ(form.spin->focusPolicy(), Qt::StrongFocus);
    form.other->setFocus();
    TurnWheelOver(form.spin, -1);
    EXPECT_EQ(form.spin->value(), 50);
    EXPECT_FALSE(form.spin->hasFocus());
    EXPECT_GT(form.area.verticalScrollBar()->value(), 0);

    form.area.verticalScrollBar()->setValue(0);
    form.spin->setFocus();
    TurnWheelOver(form.spin, -1);
    EXPECT_EQ(form.spin->value(), 49);
    EXPECT_EQ(form.area.verticalScrollBar()->value(), 0);
}

TEST(WheelGuard, GuardingAgainTakesInInputsAddedSince) {
    ScrolledForm form;
    GuardWheel(&form.area);
    auto* combo = new QComboBox(form.area.widget());
    combo->addItems({"a", "b"});
    combo->setGeometry(10, 70, 80, 24);
    combo->show();
    GuardWheel(&form.area);
    form.other->setFocus();
    TurnWheelOver(combo, -1);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(form.area.findChildren<QObject*>(QStringLiteral("WheelGuard")).size(), 1);
}
