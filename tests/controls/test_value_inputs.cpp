/*
 * Checks two input behaviours in real, shown windows. guardWheel on a scroll area lets a wheel
 * turn over an unfocused spin or combo box scroll the page instead of changing the value, while a
 * focused input still takes the wheel. Guarding again covers inputs added since, with no second
 * guard object. CheckBoxCaption turns a press and release on its caption into a click of its check
 * box, but only when the release lands on the caption and the box is enabled. Every case builds
 * its own window and waits until it is active, because focus and mouse events need an active
 * window.
 */
#include "CheckBoxCaption.h"
#include "WheelGuard.h"
#include "common/MouseWheel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {
// A tall page in a scroll area, with a spin box near its top and a combo box added later.
struct ScrolledForm {
    ScrolledForm() {
        area.resize(200, 150);
        auto* page = new QWidget;
        // The page is much taller than the 150-pixel area, so the vertical scroll bar has room to
        // move and a passed-on wheel turn shows up as a value above 0.
        page->setMinimumHeight(1000);
        spin = new QSpinBox(page);
        spin->setGeometry(10, 10, 80, 24);
        spin->setValue(50);
        area.setWidget(page);
        other = new QSpinBox(page);
        other->setGeometry(10, 40, 80, 24);
        area.show();
        QApplication::setActiveWindow(&area);
        // Without an active window, setFocus and hasFocus below would not behave as they do for a
        // user.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&area));
    }
    QScrollArea area;
    QSpinBox* spin;
    QSpinBox* other;
};
} // namespace

TEST(WheelGuard, AnUnfocusedInputPassesTheWheelToThePageBeneath) {
    ScrolledForm form;
    guardWheel(&form.area);
    // After guarding, the input no longer takes focus from the wheel alone, so the turn that
    // follows cannot focus it and then change it.
    EXPECT_EQ(form.spin->focusPolicy(), Qt::StrongFocus);
    form.other->setFocus();
    // The focus is on the other spin box, so this turn must reach the scroll area and leave the
    // value at 50.
    TurnWheelOver(form.spin, -1);
    EXPECT_EQ(form.spin->value(), 50);
    EXPECT_FALSE(form.spin->hasFocus());
    EXPECT_GT(form.area.verticalScrollBar()->value(), 0);

    // The page is scrolled back to the top, so the check at the end shows that the focused box
    // kept the turn for itself.
    form.area.verticalScrollBar()->setValue(0);
    form.spin->setFocus();
    TurnWheelOver(form.spin, -1);
    EXPECT_EQ(form.spin->value(), 49);
    EXPECT_EQ(form.area.verticalScrollBar()->value(), 0);
}

TEST(WheelGuard, GuardingAgainTakesInInputsAddedSince) {
    ScrolledForm form;
    guardWheel(&form.area);
    auto* combo = new QComboBox(form.area.widget());
    combo->addItems({"a", "b"});
    combo->setGeometry(10, 70, 80, 24);
    combo->show();
    guardWheel(&form.area);
    form.other->setFocus();
    TurnWheelOver(combo, -1);
    EXPECT_EQ(combo->currentIndex(), 0);
    // Guarding a second time reuses the one guard object named WheelGuard instead of adding
    // another.
    EXPECT_EQ(form.area.findChildren<QObject*>(QStringLiteral("WheelGuard")).size(), 1);
}

TEST(CheckBoxCaption, AClickOnTheCaptionClicksTheBoxOnlyWhenItEndsOnTheCaption) {
    struct Case {
        const char* name;
        bool enabled;
        bool releaseOutside;
        bool toggled;
    };
    const Case cases[] = {
        {"click", true, false, true},
        {"press, then move off before release", true, true, false},
        {"disabled box", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* elsewhere = new QLineEdit(&window);
        layout->addWidget(elsewhere);
        auto* box = new QCheckBox(&window);
        auto* caption = new CheckBoxCaption(QStringLiteral("Only GPS"), box, &window);
        layout->addWidget(caption);
        layout->addWidget(box);
        box->setEnabled(c.enabled);
        int clicks = 0;
        QObject::connect(box, &QCheckBox::clicked, [&] { ++clicks; });
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

        elsewhere->setFocus();
        QTest::mousePress(caption, Qt::LeftButton);
        EXPECT_EQ(box->isDown(), c.enabled);
        // QPoint(-5, -5) lies outside the caption, which is the press-then-move-off case.
        const QPoint release = c.releaseOutside ? QPoint(-5, -5) : caption->rect().center();
        QTest::mouseRelease(caption, Qt::LeftButton, {}, release);
        EXPECT_FALSE(box->isDown());
        EXPECT_EQ(box->isChecked(), c.toggled);
        EXPECT_EQ(clicks, c.toggled ? 1 : 0);
        // Focus moves to the box only when the click went through; in the other cases it stays
        // where it was.
        EXPECT_EQ(box->hasFocus(), c.toggled);
    }
}
