// The window's Help button: the user guide rendered with its pictures, the list of the window's keys
// and the About box.

#include "ActionList.h"
#include "Form7.h"
#include "HelpMenu.h"
#include "IniFile.h"
#include "VersionInfo.h"
#include "common/WindowTestSupport.h"

#include <QDialog>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class HelpMenuTest : public ::testing::Test {
protected:
    // The action list is created and the serial set before the window is built, so the window
    // starts up with both in place; a failed ASSERT here stops the test before its body runs.
    void SetUp() override {
        createActionList();
        setHDNameForTesting(NonStaffSerial());
        window = std::make_unique<TForm7>();
        window->show();
        help = window->findChild<HelpMenu*>();
        ASSERT_NE(help, nullptr);
    }
    // Undoes SetUp in reverse: the window is destroyed before the action list it uses is freed,
    // then the serial is read back.
    void TearDown() override {
        window.reset();
        freeActionList();
        readHDName();
    }
    // A missing label records a failure naming it and yields an empty string, so the test carries
    // on to its other checks.
    QString label(QDialog* dialog, const char* name) {
        auto* l = dialog->findChild<QLabel*>(QLatin1String(name));
        EXPECT_NE(l, nullptr) << name;
        return l ? l->text() : QString();
    }

    // Supplies the settings path the About box must show and collects every message box shown; the
    // tests expect it empty when nothing went wrong.
    SettingsSandbox sandbox;
    std::unique_ptr<TForm7> window;
    HelpMenu* help = nullptr;
};

TEST_F(HelpMenuTest, TheButtonSitsBesideThePagesTabsWithItsThreeEntries) {
    // Beside the busy panel, which stays in the corner.
    QWidget* corner = window->PageControl1->cornerWidget(Qt::TopRightCorner);
    // The help button and the busy panel share the tab bar's top-right corner widget.
    EXPECT_TRUE(corner->isAncestorOf(help->button()));
    EXPECT_TRUE(corner->isAncestorOf(window->pnlBusy));
    // Showing and hiding the busy panel must leave the help button visible.
    window->pnlBusy->show();
    EXPECT_TRUE(window->pnlBusy->isVisible());
    window->pnlBusy->hide();
    EXPECT_TRUE(help->button()->isVisible());
    // Separators are skipped, so only the entries' texts are compared, in menu order.
    QStringList entries;
    for (const QAction* a : help->button()->menu()->actions())
        if (!a->isSeparator())
            entries << a->text();
    EXPECT_EQ(entries, (QStringList{"User guide", "Keyboard shortcuts", "About Brimfold Client"}));
}

TEST_F(HelpMenuTest, AboutShowsVersionQtLicenceAndTheFilesInUse) {
    QStringList opened;
    // The opener only records the folder it is asked to open and reports success.
    help->setFolderOpener([&](const QString& folder) {
        opened << folder;
        return true;
    });
    QDialog* about = help->showAbout();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About Brimfold Client"));
    EXPECT_EQ(label(about, "aboutName"), QStringLiteral("Brimfold Client"));
    EXPECT_EQ(label(about, "aboutVersion"), TVersionInfo().FileVersion());
    // The version must be three dot-separated numbers, such as 1.4.12.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(label(about, "aboutVersion")).hasMatch());
    // The Qt label begins with the version of the Qt library in use at run time.
    EXPECT_TRUE(label(about, "aboutQt").startsWith(QString::fromLatin1(qVersion())));
    EXPECT_TRUE(label(about, "aboutLicence").contains(QStringLiteral("Leaflet")));
    EXPECT_EQ(label(about, "aboutSettings"), sandbox.path());
    EXPECT_EQ(label(about, "aboutData"), DataPath());
    // With plain text, a path holding characters such as < or & is shown as it is.
    EXPECT_EQ(about->findChild<QLabel*>(QStringLiteral("aboutSettings"))->textFormat(),
              Qt::PlainText); // a path is no markup

    about->findChild<QPushButton*>(QStringLiteral("btnOpenDataFolder"))->click();
    EXPECT_EQ(opened, QStringList{DataPath()});
    EXPECT_TRUE(QFileInfo(opened.value(0)).isDir());
    // Asking again returns the same dialog rather than a second one.
    EXPECT_EQ(help->showAbout(), about); // asked again: the open box comes to the front
    EXPECT_TRUE(sandbox.boxes.empty());
}

// Every key the window has is listed with what it does, from the window itself: a new key without a
// description shows here.
TEST_F(HelpMenuTest, ShortcutsListEveryKeyOfTheWindow) {
    QDialog* dialog = help->showShortcuts();
    ASSERT_NE(dialog, nullptr);
    auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("shortcutTable"));
    ASSERT_NE(table, nullptr);
    QStringList rows;
    // Each row becomes "keys | description | scope", for example "F3 | Find the next match | JSON
    // page".
    for (int r = 0; r < table->rowCount(); ++r)
        rows << table->item(r, 0)->text() + " | " + table->item(r, 1)->text() + " | " + table->item(r, 2)->text();
    const std::string all = rows.join('\n').toStdString();
    // Ctrl+F appears twice with different scopes, so whole rows are compared, not keys alone.
    for (const char* expected :
         {"F5, Ctrl+R | Download | Window", "Ctrl+O | Open a saved reply | Window",
          "Ctrl+Q | Close the window | Window", "Enter | Download, from an input of the query | Window",
          "Ctrl+F | Find in the reply | JSON page", "F3 | Find the next match | JSON page",
          "Ctrl+F | Search the table | Table page"})
        EXPECT_TRUE(rows.contains(QString::fromLatin1(expected))) << expected << " not in\n" << all;
    // The undo entry must appear in exactly one row.
    EXPECT_TRUE(rows.filter(QStringLiteral("Undo the clearing of a reply")).size() == 1) << all;
    // If no row matches, value(0) gives an empty string and the check fails instead of reading
    // past the list.
    EXPECT_TRUE(rows.filter(QStringLiteral("Next page")).value(0).startsWith(QStringLiteral("Ctrl+Tab, Ctrl+PgDown")))
        << all;
    // This placeholder text marks a key that has no description.
    EXPECT_TRUE(rows.filter(QStringLiteral("(not described)")).isEmpty()) << all;
}

TEST_F(HelpMenuTest, UserGuideIsRenderedWithItsPictures) {
    QTemporaryDir docs;
    // The picture is saved beside the guide and named relatively in its image link.
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(docs.filePath(QStringLiteral("window.png"))));
    QFile guide(docs.filePath(QStringLiteral("user-guide.md")));
    ASSERT_TRUE(guide.open(QIODevice::WriteOnly));
    guide.write("# Getting started\n\nType the *company* and press **Download**.\n\n![The window](window.png)\n");
    guide.close();
    // The first place does not exist, so the guide has to be taken from the second.
    help->setGuidePlaces({docs.filePath(QStringLiteral("missing/user-guide.md")), guide.fileName()});

    QDialog* dialog = help->showUserGuide();
    ASSERT_NE(dialog, nullptr);
    auto* browser = dialog->findChild<QTextBrowser*>(QStringLiteral("guideBrowser"));
    ASSERT_NE(browser, nullptr);
    // In the plain text, the heading's mark and the emphasis marks are gone and the heading ends
    // with a newline.
    EXPECT_TRUE(
        browser->toPlainText().startsWith(QStringLiteral("Getting started\nType the company and press Download.")))
        << browser->toPlainText().toStdString();
    // Bold may come out either as a b tag or as a font-weight style, so either is accepted.
    EXPECT_TRUE(browser->toHtml().contains(QStringLiteral("<b>Download</b>")) ||
                browser->toHtml().contains(QStringLiteral("font-weight:")));
    // The picture is found beside the guide.
    const QVariant image =
        browser->document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("window.png")));
    // The relative image name resolved to a loaded resource.
    EXPECT_TRUE(image.isValid());
    EXPECT_TRUE(sandbox.boxes.empty());
}

TEST_F(HelpMenuTest, AMissingUserGuideSaysWhereItWasLookedFor) {
    help->setGuidePlaces(
        {QStringLiteral("/nonexistent/a/user-guide.md"), QStringLiteral("/nonexistent/b/user-guide.md")});
    // With no guide found, no dialog is returned and a single box lists the places, one per line,
    // in the order given.
    EXPECT_EQ(help->showUserGuide(), nullptr);
    ASSERT_EQ(sandbox.boxes.size(), 1u);
    EXPECT_TRUE(
        sandbox.boxes[0].text.contains(QStringLiteral("/nonexistent/a/user-guide.md\n/nonexistent/b/user-guide.md")));
    // The installed guide is looked for first, beside the installed program.
    EXPECT_TRUE(HelpMenu::guidePlaces().first().endsWith(QStringLiteral("/share/doc/brimfold/user-guide.md")));
}

} // namespace
