/*
 * Tests of the path helpers in PickerPaths and of the folder and file pickers TMapCombobox and
 * TFileCombobox1. PickerTest builds each picker as a child of a window named "Form1" and gives it
 * a fresh INI file in a temporary folder. The window name is the section of the picker's
 * "fcb_<name><n>" history keys. FakeDialogs takes the place of the folder and file dialogs and the
 * message boxes, so a test sets the answer first and reads back what was asked. Pickers sharing a
 * global name pass a choice to each other and to the "Global" section.
 */
#include "IniFile.h"
#include "PickerDialogs.h"
#include "PickerPaths.h"
#include "Pickers.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

using namespace PickerPaths;

// fpath with full false shortens a folder inside exe to "./" form. In every case it collapses
// repeated slashes and ends the result with one slash, except when the text is empty.
TEST(PickerPaths, FolderTextNormalisation) {
    const QString exe = "/opt/app/";
    struct Case {
        QString in;
        bool full;
        QString out;
    };
    const Case cases[] = {
        {"/home/u/data", true, "/home/u/data/"},
        {"/home//u///data//", true, "/home/u/data/"},
        {"", true, ""},
        {"/", true, "/"}, // the root folder is a folder like any other
        {"/opt/app/sub/x", false, "./sub/x/"},
        {"/opt/app", false, "./"},
        {"/opt/app/sub", true, "/opt/app/sub/"},
        {"/opt/application/x", false, "/opt/application/x/"}, // only whole folder names
        {"/OPT/APP/sub", false, "/OPT/APP/sub/"},             // another folder on Linux
        {"dir\\name", true, "dir\\name/"},                    // a backslash is part of the name
    };
    for (const Case& c : cases)
        EXPECT_EQ(fpath(c.in, c.full, exe), c.out) << c.in.toStdString();
    // resolveFolder turns a "./" entry back into a full path under exe and leaves an absolute one
    // as it is.
    EXPECT_EQ(resolveFolder("./sub/", exe), "/opt/app/sub/");
    EXPECT_EQ(resolveFolder("/x/", exe), "/x/");
}

// chooseEntry puts the chosen entry first, drops an earlier copy of it, and keeps at most ten,
// dropping from the end.
TEST(PickerPaths, HistoryMovesToTopAndKeepsTen) {
    QStringList history;
    for (int i = 1; i <= 10; ++i)
        history = chooseEntry(history, QString("/f%1/").arg(i));
    EXPECT_EQ(history.size(), 10);
    EXPECT_EQ(history.first(), "/f10/");
    EXPECT_EQ(history.last(), "/f1/");

    // Before this call the list runs /f10/ down to /f1/, so /f4/ moves to the front and the rest
    // keep their order.
    history = chooseEntry(history, "/f4/"); // already listed: moves up, not listed twice
    EXPECT_EQ(history.size(), 10);
    EXPECT_EQ(history.mid(0, 3), (QStringList{"/f4/", "/f10/", "/f9/"}));
    EXPECT_EQ(history.count("/f4/"), 1);

    history = chooseEntry(history, "/f11/"); // the eleventh drops the oldest
    EXPECT_EQ(history.size(), 10);
    EXPECT_EQ(history.first(), "/f11/");
    EXPECT_FALSE(history.contains("/f1/"));

    history = chooseEntry(history, "/F11/"); // letter case makes another folder on Linux
    EXPECT_EQ(history.mid(0, 2), (QStringList{"/F11/", "/f11/"}));
}

TEST(PickerPaths, FileFilters) {
    // The filter text alternates descriptions and patterns, separated by bars. firstFilterPattern
    // gives the first pattern, "*.TXT". dialogNameFilter makes one Qt name filter per pair, joined
    // by ";;". The expected results show the extra lower-case patterns it adds, and how a ";" list
    // becomes a space-separated one.
    const QString filter = "Text bestanden(*.txt)|*.TXT|Alle bestanden (*.*)|*.*";
    EXPECT_EQ(firstFilterPattern(filter), "*.TXT");
    EXPECT_EQ(dialogNameFilter(filter), "Text bestanden(*.txt) (*.TXT *.txt);;Alle bestanden (*.*) (*.*)");
    EXPECT_EQ(dialogNameFilter("Logs|*.log;*.LOG"), "Logs (*.log *.LOG *.log)");
    // folderPart keeps the text up to and including the last slash, and gives "" when there is
    // none.
    EXPECT_EQ(folderPart("/data/x/file.txt"), "/data/x/");
    EXPECT_EQ(folderPart("file.txt"), "");
}

namespace {
// Each question is recorded as "folder:" or "file:", then the title or filter, then the starting
// path, and answer is returned. An empty answer stands for a cancelled dialog, as the folder test
// uses it.
class FakeDialogs : public PickerDialogs {
public:
    QString chooseFolder(QWidget*, const QString& title, const QString& start) override {
        asked << "folder:" + title + ":" + start;
        return answer;
    }
    QString chooseFile(QWidget*, const QString& filter, const QString& start) override {
        asked << "file:" + filter + ":" + start;
        return answer;
    }
    void showMessage(QWidget*, const QString& caption, const QString& text) override {
        messages << caption + ": " + text;
    }
    QString answer;
    QStringList asked;
    QStringList messages;
};

class PickerTest : public ::testing::Test {
protected:
    // The window's object name "Form1" is the INI section that the pickers' history keys are read
    // back from.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ini = std::make_unique<IniFile>(dir.filePath("test.ini"));
        window.setObjectName("Form1");
    }

    // Returns the path with a trailing slash, the form the pickers show folders in.
    QString MakeFolder(const QString& name) {
        const QString path = dir.filePath(name);
        QDir().mkpath(path);
        return path + "/";
    }

    // Creates an empty file so that it exists for the validity checks, and returns its path.
    QString MakeFile(const QString& name) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return f.fileName();
    }

    // Each picker is a child of window, so it lives as long as the fixture. All of them share ini
    // and the fake dialogs, so pickers of the same name read each other's history.
    template <typename T> T* Make(const QString& name, const QString& globalName = {}) {
        auto* picker = new T(&window);
        picker->setObjectName(name);
        picker->setIniFile(ini.get());
        picker->setDialogs(&dialogs);
        picker->setGlobalName(globalName);
        return picker;
    }

    QTemporaryDir dir;
    std::unique_ptr<IniFile> ini;
    QWidget window;
    FakeDialogs dialogs;
};
} // namespace

// Eleven folders are chosen, so the history keeps ten. The newest, f10, is at key 0 and f1 at key
// 9; f0 has been dropped.
TEST_F(PickerTest, FolderHistoryIsStoredAndLoaded) {
    auto* picker = Make<TMapCombobox>("mapData");
    picker->loaded();
    EXPECT_EQ(picker->Text(), exeDir()); // nothing stored yet
    QStringList folders;
    for (int i = 0; i < 11; ++i) {
        folders << MakeFolder(QString("f%1").arg(i));
        picker->SetNewMap(folders.last());
    }
    EXPECT_EQ(picker->Text(), folders[10]);
    EXPECT_EQ(picker->Items().size(), 10);
    EXPECT_EQ(ini->readString("Form1", "fcb_mapData0", ""), folders[10]);
    EXPECT_EQ(ini->readString("Form1", "fcb_mapData9", ""), folders[1]);
    EXPECT_TRUE(picker->showsValid());

    // Entries of folders that are gone are left out when OnlyValidMaps is set.
    QDir(folders[10]).removeRecursively();
    // A second picker of the same name loads the same keys. With f10's folder removed, it skips
    // that entry, takes f9 as its text and announces it through OnNewMapSelect.
    auto* reloaded = Make<TMapCombobox>("mapData");
    QString announced;
    reloaded->setOnNewMapSelect([&](TMapCombobox*, const QString& folder) { announced = folder; });
    reloaded->loaded();
    EXPECT_EQ(reloaded->Text(), folders[9]);
    EXPECT_EQ(announced, folders[9]);
    EXPECT_EQ(reloaded->Items().size(), 9);
}

TEST_F(PickerTest, MissingFolderShowsRed) {
    auto* picker = Make<TMapCombobox>("mapData");
    picker->setOnlyValidMaps(false);
    // With OnlyValidMaps off, a folder that does not exist is still taken, with a trailing slash
    // added, and its text is painted red.
    picker->SetNewMap(dir.filePath("not-there"));
    EXPECT_EQ(picker->Text(), dir.filePath("not-there") + "/");
    EXPECT_FALSE(picker->showsValid());
    EXPECT_EQ(picker->cb->lineEdit()->palette().color(QPalette::Text), QColor(255, 0, 0));
}

// a, b and files share "Shared", other has "Elsewhere". A choice in a reaches b, which writes it
// to its own keys; the global value goes to the "Global" section. The file picker is not changed
// even with the same global name.
TEST_F(PickerTest, FoldersFollowTheirGlobalName) {
    auto* a = Make<TMapCombobox>("mapA", "Shared");
    auto* b = Make<TMapCombobox>("mapB", "Shared");
    auto* other = Make<TMapCombobox>("mapC", "Elsewhere");
    auto* files = Make<TFileCombobox1>("fileA", "Shared");
    for (PickerBase* p : std::initializer_list<PickerBase*>{a, b, other, files})
        p->loaded();
    QString announcedByB;
    b->setOnNewMapSelect([&](TMapCombobox*, const QString& folder) { announcedByB = folder; });

    const QString folder = MakeFolder("shared");
    a->SetNewMap(folder);
    EXPECT_EQ(b->Text(), folder);
    EXPECT_EQ(announcedByB, folder);
    EXPECT_EQ(ini->readString("Form1", "fcb_mapB0", ""), folder); // b keeps its own history
    EXPECT_EQ(ini->readString("Global", "Shared", ""), folder);
    EXPECT_EQ(other->Text(), exeDir());
    EXPECT_NE(files->Text(), folder); // a file picker is another kind

    // setText on b passes the folder back to a, so the link works both ways.
    b->setText(MakeFolder("back"));
    EXPECT_EQ(a->Text(), dir.filePath("back") + "/");
}

TEST_F(PickerTest, ExecutableFolderShortensWhenFullPathIsOff) {
    // The temporary folder is made inside the executable's folder, so that the shortening to "./"
    // applies to it.
    QTemporaryDir inside(QCoreApplication::applicationDirPath() + "/picker-XXXXXX");
    ASSERT_TRUE(inside.isValid());
    QDir().mkpath(inside.path() + "/deeper");
    const QString relative = QDir(QCoreApplication::applicationDirPath()).relativeFilePath(inside.path());

    auto* picker = Make<TMapCombobox>("mapShort");
    picker->setShowFullPath(false);
    picker->SetNewMap(inside.path() + "/deeper");
    EXPECT_EQ(picker->Text(), "./" + relative + "/deeper/");
    EXPECT_TRUE(picker->showsValid()); // "./" counts from the executable's folder

    auto* full = Make<TMapCombobox>("mapFull");
    full->SetNewMap(inside.path() + "/deeper");
    EXPECT_EQ(full->Text(), inside.path() + "/deeper/");
}

TEST_F(PickerTest, RootMapMakesEntriesRelative) {
    const QString root = MakeFolder("root");
    MakeFolder("root/sub");
    auto* picker = Make<TMapCombobox>("mapRoot");
    // setRootMap keeps only the folder part of what it is given. Folders under the root are then
    // shown and stored relative to it, as "sub/".
    picker->setRootMap(root + "ignored-file-name");
    EXPECT_EQ(picker->RootMap(), root);
    picker->SetNewMap(root + "sub");
    EXPECT_EQ(picker->Text(), "sub/");
    EXPECT_EQ(ini->readString("Form1", "fcb_mapRoot0", ""), "sub/");
    EXPECT_TRUE(picker->showsValid());
}

TEST_F(PickerTest, FolderDialogChoosesAFolder) {
    auto* picker = Make<TMapCombobox>("mapDialog");
    picker->loaded();
    dialogs.answer = MakeFolder("picked");
    picker->button()->click();
    // The dialog starts at the picker's current text, the executable's folder after loading with
    // nothing stored.
    EXPECT_EQ(dialogs.asked, QStringList{"folder:Selecteer map:" + exeDir()});
    EXPECT_EQ(picker->Text(), dialogs.answer);
    // An empty answer leaves the text at the folder chosen before.
    dialogs.answer.clear(); // cancelled
    picker->button()->click();
    EXPECT_EQ(picker->Text(), dir.filePath("picked") + "/");
}

// With OnlyValidFiles on, an answer naming a file that does not exist gets the error message, and
// the text and history stay at the existing file.
TEST_F(PickerTest, FileDialogRefusesNewFilesWhenOnlyValidFiles) {
    const QString existing = MakeFile("a.txt");
    auto* picker = Make<TFileCombobox1>("fileData");
    picker->SetNewFilename(existing);
    dialogs.answer = dir.filePath("new.txt");
    picker->button()->click();
    EXPECT_EQ(dialogs.messages, QStringList{"Bedienings fout: U kunt hier geen nieuwe bestanden aanmaken"});
    EXPECT_EQ(picker->Text(), existing);
    EXPECT_EQ(ini->readString("Form1", "fcb_fileData0", ""), existing);

    // With OnlyValidFiles off, the same answer is taken but shown as not valid. The dialog was
    // started at the current file, with the filter turned into Qt name filters.
    picker->setOnlyValidFiles(false);
    picker->button()->click();
    EXPECT_EQ(picker->Text(), dialogs.answer);
    EXPECT_FALSE(picker->showsValid());
    EXPECT_EQ(dialogs.asked.last(), "file:Text bestanden(*.txt) (*.TXT *.txt);;Alle bestanden (*.*) (*.*):" + existing);
}

// Both stored files are missing and are left out, so the text falls back to the executable's
// folder plus the filter's first pattern, shown as not valid.
TEST_F(PickerTest, FileHistoryOfMissingFilesFallsBackToThePattern) {
    ini->writeString("Form1", "fcb_fileData0", dir.filePath("gone.txt"));
    ini->writeString("Form1", "fcb_fileData1", dir.filePath("also-gone.txt"));
    auto* picker = Make<TFileCombobox1>("fileData");
    picker->loaded();
    EXPECT_EQ(picker->Text(), exeDir() + "*.TXT");
    EXPECT_FALSE(picker->showsValid());

    const QString kept = MakeFile("kept.txt");
    ini->writeString("Form1", "fcb_fileData1", kept);
    // With one stored file that exists, it is the only entry left in Items and it shows as valid.
    auto* second = Make<TFileCombobox1>("fileData");
    second->setDefaultMap(dir.path() + "/whatever.txt");
    second->loaded();
    EXPECT_EQ(second->Items(), QStringList{kept});
    EXPECT_TRUE(second->showsValid());
}

TEST_F(PickerTest, FilesFollowTheirGlobalNameAndTextLeavesTheHistory) {
    auto* a = Make<TFileCombobox1>("fileA", "Log");
    auto* b = Make<TFileCombobox1>("fileB", "Log");
    a->loaded();
    b->loaded();
    const QString file = MakeFile("log.txt");
    a->SetNewFilename(file);
    EXPECT_EQ(b->Text(), file);
    EXPECT_EQ(ini->readString("Form1", "fcb_fileB0", ""), file);

    // setText selects the pattern entry without choosing it, so b's history keeps the file and a
    // still shows the file.
    b->setText(exeDir() + "*.TXT"); // selects an entry without choosing it
    EXPECT_EQ(b->Text(), exeDir() + "*.TXT");
    EXPECT_EQ(ini->readString("Form1", "fcb_fileB0", ""), file);
    EXPECT_EQ(a->Text(), file);
}
