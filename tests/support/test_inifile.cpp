/*
 * Tests the INI file store. It covers reading values with defaults, parsing integers, booleans and
 * reals, and writing while keeping the file's layout, encoding and line ends. It also checks that
 * bad names are refused. Writes replace the file through a hidden temporary file beside it, with a
 * lock file, so the tests also check permissions, symlinks, failure paths, parallel writers across
 * processes and threads, and cleanup of temporaries left by killed writes. Further tests cover
 * NamedSettings, which maps window and global settings onto sections, and the path helpers and the
 * shared application file.
 */
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <charconv>
#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

namespace {

// Members are built in order, so path is set from dir before ini opens it. Each test works in its
// own temporary folder.
class IniFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("settings.ini"));
    IniFile ini{path};

    void writeRaw(const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray readRaw() const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The folder's entries but the lock file, which stays once a change was tried.
    QStringList folderEntries() const {
        QStringList entries = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        entries.removeAll(QStringLiteral(".settings.ini.lock"));
        return entries;
    }
};

TEST_F(IniFileTest, MissingFileYieldsDefaultsAndFirstWriteCreatesIt) {
    // Reads of a missing file return the default and do not create it. Only the first write does,
    // using LF line ends when no file set others.
    EXPECT_EQ(ini.readString("Form7", "ED_edCompany", "none"), "none");
    EXPECT_EQ(ini.readInteger("Form7", "FormLeft", 17), 17);
    EXPECT_FALSE(QFile::exists(path));
    ini.writeString("Form7", "ED_edCompany", "Teko");
    EXPECT_EQ(readRaw(), "[Form7]\nED_edCompany=Teko\n");
    // The new file gets no read permission for group or others.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

// Values parse as decimal with an optional sign and surrounding blanks, or as hexadecimal only
// with a 0x prefix and no sign. Anything else, or a value outside 32 bits, yields the default 7.
// Hex takes up to 32 bits and wraps into int, so 0xFFFFFFFF reads as -1, while 0x100000000 needs
// 33 bits and is refused. Leading zeros do not count toward the limit.
TEST_F(IniFileTest, IntegerNotations) {
    const struct {
        const char* stored;
        int expected;
    } cases[] = {
        {"42", 42},
        {"-5", -5},
        {"+3", 3},
        {"  12  ", 12},
        {"0x1F", 31},
        {"0XfF", 255},
        {"0xFFFFFFFF", -1},
        {"0x000000010", 16},
        {"2147483647", 2147483647},
        {"-2147483648", INT_MIN},
        {"2147483648", 7},
        {"0x100000000", 7},
        {"1F", 7},
        {"12abc", 7},
        {"", 7},
        {"0x", 7},
        {"1.5", 7},
        {"$1F", 7},
        {"-0x10", 7},
        {"+-1", 7},
    };
    for (const auto& c : cases) {
        writeRaw(QByteArray("[S]\nK=") + c.stored + "\n");
        EXPECT_EQ(ini.readInteger("S", "K", 7), c.expected) << c.stored;
    }
}

// readBool reads the value as an integer, so any nonzero number is true and zero is false. Text
// that is no integer, including yes, true and empty, gives back the default. Written booleans are
// 1 and 0.
TEST_F(IniFileTest, BooleansAreReadAsIntegers) {
    const struct {
        const char* stored;
        bool def;
        bool expected;
    } cases[] = {
        {"1", false, true},    {"0", true, false},  {"2", false, true},   {"-1", false, true},
        {"yes", false, false}, {"yes", true, true}, {"true", true, true}, {"", true, true},
    };
    for (const auto& c : cases) {
        writeRaw(QByteArray("[S]\nK=") + c.stored + "\n");
        EXPECT_EQ(ini.readBool("S", "K", c.def), c.expected) << c.stored;
    }
    ini.writeBool("S", "K", true);
    ini.writeBool("S", "L", false);
    EXPECT_EQ(readRaw(), "[S]\nK=1\nL=0\n");
}

// Only a dot counts as decimal point, whatever the locale, and exponents are allowed. A comma, a
// second dot, hex, inf, nan, an incomplete exponent, empty text and values that overflow a double
// all give the default -1.
TEST_F(IniFileTest, RealsAreReadWithDotOnly) {
    const struct {
        const char* stored;
        double expected;
    } cases[] = {
        {"42685.4036214815", 42685.4036214815},
        {"-2.5", -2.5},
        {"1E3", 1000},
        {"1e-5", 1e-5},
        {".5", 0.5},
        {"7.", 7},
        {"+1.25", 1.25},
        {"1,5", -1},
        {"abc", -1},
        {"1e", -1},
        {"inf", -1},
        {"nan", -1},
        {"0x10", -1},
        {"", -1},
        {"1e999", -1},
        {"1.5.2", -1},
    };
    for (const auto& c : cases) {
        writeRaw(QByteArray("[S]\nK=") + c.stored + "\n");
        EXPECT_EQ(ini.readFloat("S", "K", -1), c.expected) << c.stored;
    }
}

// Reals are written with up to 15 significant digits and no trailing zeros, so 1/3 becomes fifteen
// 3s and 123456789012345678 rounds to 1.23456789012346E17. An upper case E with no plus sign or
// leading zeros is used once the exponent is below -4 or the integer part needs more than 15
// digits. So 0.0001 stays plain while 0.00001 becomes 1E-5, and 999999999999999, with exactly 15
// digits, stays plain.
TEST_F(IniFileTest, RealsAreWrittenInShortestGeneralForm) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {42685.4036214815, "42685.4036214815"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {100, "100"},
        {1.0 / 3.0, "0.333333333333333"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {1e20, "1E20"},
        {123456789012345678.0, "1.23456789012346E17"},
        {999999999999999.0, "999999999999999"},
    };
    for (const auto& c : cases) {
        ini.writeFloat("S", "K", c.value);
        EXPECT_EQ(readRaw(), QByteArray("[S]\nK=") + c.text + "\n") << c.text;
    }
}

// Precision 14 in scientific form prints one digit before the point and 14 after, 15 significant
// in all. Parsing that back gives the double nearest to a 15-digit decimal, which the 15-digit
// writer must reproduce exactly. The fixed seed makes the 60 values the same on every run, and
// exponents from -30 to 30 reach both plain and E notation.
TEST_F(IniFileTest, RealsExactInFifteenDigitsRoundTrip) {
    NamedSettings settings(QStringLiteral("Form7"), &ini);
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int i = 0; i < 60; ++i) {
        // A double that is exact in 15 significant digits: the nearest one to a 15-digit decimal.
        char text[64];
        auto printed = std::to_chars(text, text + sizeof text, mantissa(random) * std::pow(10.0, exponent(random)),
                                     std::chars_format::scientific, 14);
        double value = 0;
        std::from_chars(text, printed.ptr, value);
        settings.SaveRegDouble("Value", value, false);
        ASSERT_EQ(settings.LoadRegDouble("Value", 0.5, false), value) << std::string(text, printed.ptr);
    }
}

// Each value is checked twice. First it is written and read through the same object, then written
// by hand and read by a fresh object, so neither the writer nor a reader of a foreign file may cut
// it short. The megabyte case holds 1048576 characters.
TEST_F(IniFileTest, ValuesOfAnyLengthReadBackWhole) {
    QString columns; // a column list of 200 names, as the window keeps it
    for (int i = 0; i < 200; ++i)
        columns += QStringLiteral("Column_%1|").arg(i);
    const struct {
        const char* what;
        QString value;
    } cases[] = {
        {"column list", columns},
        {"one past the old limit", QString(2048, QLatin1Char('x'))},
        {"long hexadecimal text", QString(4001, QLatin1Char('A'))},
        {"a megabyte", QString(1 << 20, QLatin1Char('m'))},
    };
    for (const auto& c : cases) {
        ini.writeString("S", "K", c.value);
        EXPECT_EQ(ini.readString("S", "K", ""), c.value) << c.what;
        writeRaw("[S]\nK=" + c.value.toLatin1() + "\n"); // written by hand
        EXPECT_EQ(IniFile(path).readString("S", "K", ""), c.value) << c.what;
    }
}

// A value is stored on one line. CR LF or LF inside it becomes a single space, so the file keeps
// exactly two lines and the text cannot start a Passwords section. Quotes and blanks at the edges
// come back as written, unlike the same text written by hand.
TEST_F(IniFileTest, ValuesRoundTripAndCannotAddLines) {
    const struct {
        QString written;
        QString readBack;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"  padded  ", "  padded  "},
        {"\"quoted\"", "\"quoted\""},
        {"'single'", "'single'"},
        {"a = b ; c", "a = b ; c"},
        {"\"only the start", "\"only the start"},
        {"line one\r\nline two\n[Passwords]\nPwd_x=00", "line one line two [Passwords] Pwd_x=00"},
    };
    for (const auto& c : cases) {
        ini.writeString("S", "K", c.written);
        EXPECT_EQ(ini.readString("S", "K", "def"), c.readBack) << c.written.toStdString();
        EXPECT_EQ(readRaw().count('\n'), 2) << c.written.toStdString();
    }
    EXPECT_FALSE(ini.valueExists("Passwords", "Pwd_x"));
}

// Text written by hand is trimmed around key and value, and one matching pair of double or single
// quotes around the value is removed. A lone opening quote stays.
TEST_F(IniFileTest, HandWrittenValuesAreTrimmedAndUnquoted) {
    writeRaw("[S]\n  A  =  spaced value  \nB=\"in quotes\"\nC='single'\nD=\"unbalanced\n");
    EXPECT_EQ(ini.readString("S", "A", ""), "spaced value");
    EXPECT_EQ(ini.readString("S", "B", ""), "in quotes");
    EXPECT_EQ(ini.readString("S", "C", ""), "single");
    EXPECT_EQ(ini.readString("S", "D", ""), "\"unbalanced");
}

// Vertical tab, form feed and byte 0xA0, a no-break space in Windows-1252, count as blanks around
// keys, so A and B are found. The form-feed line trims to an empty key and is not listed.
// Rewriting B changes only its value and keeps the odd bytes of every line.
TEST_F(IniFileTest, KeysWrittenByHandWithOtherBlanksAreListedAndFound) {
    writeRaw("[S]\n\013A=1\n\240B\240=2\n\014=3\n"); // vertical tab, no-break space, form feed
    EXPECT_EQ(ini.readSection("S"), QStringList({"A", "B"}));
    EXPECT_EQ(ini.readString("S", "A", ""), "1");
    EXPECT_EQ(ini.readString("S", "B", ""), "2");
    ini.writeString("S", "B", "two");
    EXPECT_EQ(readRaw(), "[S]\n\013A=1\n\240B\240=two\n\014=3\n");
}

// Section and key names match without regard to case or surrounding blanks. A write to an existing
// key keeps the file's spelling and adds no new line.
TEST_F(IniFileTest, NamesMatchWithoutRegardToCase) {
    writeRaw("[Form7]\nED_edCompany=Teko\n");
    EXPECT_EQ(ini.readString("FORM7", "ed_EDCOMPANY", ""), "Teko");
    EXPECT_EQ(ini.readString(" form7 ", " Ed_EdCompany ", ""), "Teko");
    EXPECT_TRUE(ini.valueExists("form7", "ED_EDCOMPANY"));
    ini.writeString("FORM7", "ed_edcompany", "Other");
    EXPECT_EQ(readRaw(), "[Form7]\nED_edCompany=Other\n"); // the file's spelling is kept, no second key
}

// A line before any section belongs to none. A line without = and a header without ] are kept as
// plain lines and do not end Form7, so FormTop is still found there. The last line has no line
// end.
TEST_F(IniFileTest, UnparseableLinesAndLayoutAreKept) {
    const QByteArray before = "; written by hand\r\n"
                              "orphan=before any section\r\n"
                              "[Form7]\r\n"
                              "  FormLeft = 10\r\n"
                              "this line has no equals sign\r\n"
                              "[broken section\r\n"
                              "=no key\r\n"
                              "FormTop=20\r\n"
                              "\r\n"
                              "; about the next section\r\n"
                              "[Other]\r\n"
                              "X=1"; // no line end at the end of the file
    writeRaw(before);
    EXPECT_EQ(ini.readInteger("Form7", "FormTop", 0), 20);
    EXPECT_EQ(ini.readString("Form7", "orphan", "-"), "-");
    ini.writeInteger("Form7", "FormLeft", 11);
    ini.writeInteger("Form7", "FormWidth", 300);
    ini.writeInteger("Other", "Y", 2);
    ini.writeString("New", "Z", "3");
    // A changed key loses its hand-written blanks. A new key goes after the section's last key
    // line, ahead of the blank line and comment before the next section. The missing final line
    // end is added, a new section follows one blank line, and every added line uses the file's CR
    // LF.
    EXPECT_EQ(readRaw(), QByteArray("; written by hand\r\n"
                                    "orphan=before any section\r\n"
                                    "[Form7]\r\n"
                                    "FormLeft=11\r\n"
                                    "this line has no equals sign\r\n"
                                    "[broken section\r\n"
                                    "=no key\r\n"
                                    "FormTop=20\r\n"
                                    "FormWidth=300\r\n"
                                    "\r\n"
                                    "; about the next section\r\n"
                                    "[Other]\r\n"
                                    "X=1\r\n"
                                    "Y=2\r\n"
                                    "\r\n"
                                    "[New]\r\n"
                                    "Z=3\r\n"));
}

// Sections named alike up to case are read as one and searched in file order: K comes from the
// first and L from the later one, and readSection lists each key once. eraseSection removes every
// copy with its keys.
TEST_F(IniFileTest, RepeatedSectionsAreSearchedInOrder) {
    writeRaw("[A]\nK=first\n[B]\nK=b\n[a]\nK=second\nL=only here\n");
    EXPECT_EQ(ini.readString("A", "K", ""), "first");
    EXPECT_EQ(ini.readString("A", "L", ""), "only here");
    EXPECT_EQ(ini.readSection("A"), QStringList({"K", "L"}));
    ini.eraseSection("A");
    EXPECT_EQ(readRaw(), "[B]\nK=b\n");
}

// A section counts as existing only when it holds a key. Deleting a key removes its line. Deleting
// a missing key, or writing the value already stored, leaves the file and its modification time
// untouched.
TEST_F(IniFileTest, SectionAndKeyQueriesAndDeletes) {
    writeRaw("[S]\nA=1\nB=2\n[Empty]\n");
    EXPECT_TRUE(ini.sectionExists("s"));
    EXPECT_FALSE(ini.sectionExists("Empty")); // a section counts when it holds a key
    EXPECT_FALSE(ini.sectionExists("Missing"));
    EXPECT_EQ(ini.readSection("S"), QStringList({"A", "B"}));
    ini.deleteKey("S", "a");
    EXPECT_FALSE(ini.valueExists("S", "A"));
    EXPECT_EQ(readRaw(), "[S]\nB=2\n[Empty]\n");
    const auto modified = QFileInfo(path).lastModified();
    ini.deleteKey("S", "Missing"); // nothing to change: the file is not rewritten
    ini.writeString("S", "B", "2");
    EXPECT_EQ(QFileInfo(path).lastModified(), modified);
}

// The file is changed in place at the same size, then its access and modification times are set
// back to those taken before. A check of size and time alone would see no change, yet the next
// read and the next write must both use the edited content.
TEST_F(IniFileTest, HandEditIsHonouredEvenWithSameSizeAndTime) {
    ini.writeString("S", "K", "1");
    EXPECT_EQ(ini.readString("S", "K", ""), "1");
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    {
        QFile f(path); // edit in place: same inode, same size
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(QByteArray("[S]\nK=").size());
        f.write("2");
    }
    struct utimbuf times {
        before.st_atime, before.st_mtime
    };
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    EXPECT_EQ(ini.readString("S", "K", ""), "2");
    ini.writeString("S", "Other", "x"); // a write starts from the edited file too
    EXPECT_EQ(readRaw(), "[S]\nK=2\nOther=x\n");
}

// Refused names include keys that are empty, blank, or contain = or a newline, keys like [x] or
// ;c, and sections that are empty or contain ] or a line break. Each raises an error naming the
// file, and the file keeps its one key.
TEST_F(IniFileTest, InvalidNamesAreRefused) {
    ini.writeString("S", "K", "v");
    const struct {
        const char* section;
        const char* key;
    } cases[] = {{"S", "a=b"},  {"S", ""},   {"S", "  "}, {"S", "[x]"},   {"S", ";c"},
                 {"S", "a\nb"}, {"x]", "K"}, {"", "K"},   {"a\r\nb", "K"}};
    for (const auto& c : cases) {
        try {
            ini.writeString(c.section, c.key, "v2");
            ADD_FAILURE() << c.section << " / " << c.key;
        } catch (const EIniFileError& e) {
            EXPECT_TRUE(e.message().contains(path));
        }
    }
    EXPECT_EQ(readRaw(), "[S]\nK=v\n");
}

// Several keys are written in one replacement of the file. Section and keys match without regard
// to case, B is changed in place, new keys follow in the order first given, and a repeated key
// takes its last value. The file's CR LF is kept. A value with quotes at its edges gets an extra
// pair, so reading strips only that pair and returns the original.
TEST_F(IniFileTest, SeveralKeysAreWrittenAtOnceWithTheRulesOfOneKey) {
    writeRaw("[S]\r\nB=old\r\n");
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    ini.writeStrings("s", {{"A", "  padded  "}, {"b", "line one\nline two"}, {"C", "\"quoted\""}, {"A", "last wins"}});
    EXPECT_EQ(readRaw(), "[S]\r\nB=line one line two\r\nA=last wins\r\nC=\"\"quoted\"\"\r\n");
    EXPECT_EQ(ini.readString("S", "C", ""), "\"quoted\"");
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino); // replaced, not edited in place
    EXPECT_EQ(folderEntries(), QStringList({"settings.ini"}));

    // Values the file holds already: not rewritten.
    ini.writeStrings("S", {{"A", "last wins"}, {"B", "line one line two"}});
    struct stat unchanged {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &unchanged), 0);
    // The same inode shows no new file replaced the old one.
    EXPECT_EQ(unchanged.st_ino, after.st_ino);

    // One invalid name: an error naming the file, and none of the keys is written.
    const QByteArray kept = readRaw();
    try {
        ini.writeStrings("S", {{"A", "new"}, {"a=b", "v"}, {"D", "new"}});
        ADD_FAILURE() << "no error";
    } catch (const EIniFileError& e) {
        EXPECT_TRUE(e.message().contains(path));
    }
    // An invalid section name is refused the same way.
    EXPECT_THROW(ini.writeStrings("x]", {{"K", "v"}}), EIniFileError);
    EXPECT_EQ(readRaw(), kept);
}

// A read-only file is not replaced even though the folder is writable. Every kind of write raises
// an error naming the file, the content stays, and no temporary file is left.
TEST_F(IniFileTest, ReadOnlyFileRaisesErrorNamingTheFileAndKeepsIt) {
    ini.writeString("S", "K", "old");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    try {
        ini.writeString("S", "K", "new");
        FAIL() << "no error";
    } catch (const EIniFileError& e) {
        EXPECT_TRUE(e.message().contains(path)) << e.what();
    }
    EXPECT_THROW(ini.deleteKey("S", "K"), EIniFileError);
    EXPECT_THROW(ini.writeStrings("S", {{"K", "new"}, {"L", "new"}}), EIniFileError);
    EXPECT_EQ(readRaw(), "[S]\nK=old\n");
    EXPECT_EQ(ini.readString("S", "K", ""), "old");
    EXPECT_EQ(folderEntries(), QStringList({"settings.ini"}));
}

// Lowering the soft file size limit to 64 bytes makes a write past that size fail. SIGXFSZ is
// ignored so the failing write returns an error instead of ending the process. The limit and
// handler are restored before the checks, so the read-back and later tests run without them.
TEST_F(IniFileTest, FailedWriteLeavesOldContentAndNoTemporaryFile) {
    ini.writeString("S", "K", "old");
    // A file size limit makes the write fail the way a full disk does.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool thrown = false;
    try {
        ini.writeString("S", "K", QString(200, QLatin1Char('n')));
    } catch (const EIniFileError& e) {
        thrown = e.message().contains(path);
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(thrown);
    EXPECT_EQ(readRaw(), "[S]\nK=old\n");
    EXPECT_EQ(folderEntries(), QStringList({"settings.ini"}));
}

// Without write permission on the folder there is no room for the temporary file, so the write
// fails and the old content stays. Root ignores that permission, hence the skip. The permission is
// restored so the temporary folder can be removed.
TEST_F(IniFileTest, UnwritableFolderRaisesError) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write into any folder";
    ini.writeString("S", "K", "old");
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
    EXPECT_THROW(ini.writeString("S", "K", "new"), EIniFileError);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    EXPECT_EQ(readRaw(), "[S]\nK=old\n");
}

// A folder at the file's path makes the write fail with an error instead of replacing it.
TEST_F(IniFileTest, PathThatIsAFolderRaisesError) {
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_THROW(ini.writeString("S", "K", "v"), EIniFileError);
}

// Writing through a symbolic link replaces the target file and leaves the link a link. The
// replacement keeps the target's mode 0640.
TEST_F(IniFileTest, ReplaceKeepsPermissionsAndFollowsSymlink) {
    ini.writeString("S", "K", "1");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    const QString link = dir.filePath(QStringLiteral("link.ini"));
    ASSERT_TRUE(QFile::link(path, link));
    IniFile viaLink(link);
    viaLink.writeString("S", "K", "2");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readRaw(), "[S]\nK=2\n");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Missing parent folders are created by the first write.
TEST_F(IniFileTest, MissingFolderIsCreatedOnWrite) {
    IniFile nested(dir.filePath(QStringLiteral("a/b/settings.ini")));
    nested.writeInteger("S", "K", 5);
    EXPECT_EQ(nested.readInteger("S", "K", 0), 5);
}

// Plain files are Windows-1252: é is byte 0xE9 and the euro sign is 0x80, and both read back as
// the same characters.
TEST_F(IniFileTest, TextIsStoredInWindows1252) {
    ini.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("caf\u00e9 \u20ac5"));
    EXPECT_EQ(readRaw(), "[S]\nK=caf\xe9 \x80"
                         "5\n");
    EXPECT_EQ(ini.readString("S", "K", ""), QStringLiteral("caf\u00e9 \u20ac5"));
    ini.writeString(QStringLiteral("S"), QStringLiteral("Pwd_\u0141\u00f3d\u017a"), QStringLiteral("x"));
    // A name the code page cannot hold is stored with the replacement character and still found.
    EXPECT_EQ(ini.readString(QStringLiteral("S"), QStringLiteral("Pwd_\u0141\u00f3d\u017a"), ""), "x");
}

// A UTF-8 byte order mark makes the whole file UTF-8. Existing text is decoded that way, a new
// euro sign is written as its three UTF-8 bytes, and the mark is kept.
TEST_F(IniFileTest, FileWithUtf8MarkStaysUtf8) {
    writeRaw("\xEF\xBB\xBF[S]\nK=caf\xC3\xA9\n");
    EXPECT_EQ(ini.readString("S", "K", ""), QStringLiteral("caf\u00e9"));
    ini.writeString(QStringLiteral("S"), QStringLiteral("L"), QStringLiteral("\u20ac"));
    EXPECT_EQ(readRaw(), "\xEF\xBB\xBF[S]\nK=caf\xC3\xA9\nL=\xE2\x82\xAC\n");
}

// Six processes of three threads each give 18 writers, each with its own IniFile. If a write
// started from a stale copy of the file, another writer's key would be lost or a deleted one would
// return, and the counts below would differ.
TEST_F(IniFileTest, ParallelWritersInProcessesAndThreadsLoseNoChange) {
    ini.writeString("Form7", "Hdr", "A|B|");
    constexpr int Processes = 6;
    constexpr int Threads = 3;
    constexpr int Keys = 8;
    auto writer = [this](const QString& who) {
        IniFile own(path); // each with its own object, as separate programs have
        for (int k = 0; k < Keys; ++k) {
            own.writeString("Passwords", QStringLiteral("Pwd_%1_%2").arg(who).arg(k), QStringLiteral("v%1").arg(k));
            // At k 2 the writer deletes key 1 and at k 5 key 4, so it keeps 6 of its 8 keys.
            if (k % 3 == 2)
                own.deleteKey("Passwords", QStringLiteral("Pwd_%1_%2").arg(who).arg(k - 1));
        }
    };
    std::vector<pid_t> children;
    for (int p = 0; p < Processes; ++p) {
        const pid_t pid = ::fork();
        // In the child all threads write and join, then _exit ends it without running exit
        // handlers or static destructors copied from the parent.
        if (pid == 0) {
            std::vector<std::thread> threads;
            for (int t = 0; t < Threads; ++t)
                threads.emplace_back([&, p, t] { writer(QStringLiteral("%1x%2").arg(p).arg(t)); });
            for (auto& thread : threads)
                thread.join();
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Each writer keeps its keys 0, 2, 3, 5, 6 and 7 and has deleted 1 and 4.
    const QStringList keys = ini.readSection("Passwords");
    int found = 0;
    for (int p = 0; p < Processes; ++p)
        for (int t = 0; t < Threads; ++t)
            for (int k = 0; k < Keys; ++k)
                found += keys.contains(QStringLiteral("Pwd_%1x%2_%3").arg(p).arg(t).arg(k)) ? 1 : 0;
    // 18 writers keeping 6 keys each give 108, and the size check shows no extra key was added.
    EXPECT_EQ(found, Processes * Threads * 6);
    EXPECT_EQ(keys.size(), Processes * Threads * 6);
    EXPECT_EQ(ini.readString("Form7", "Hdr", ""), "A|B|");
    // No temporary file outlives the writers.
    EXPECT_EQ(folderEntries(), QStringList({"settings.ini"}));
}

// removeStaleTempFiles removes only regular files named as a hidden copy of this file's name plus
// a dot and six letters or digits, and over an hour old, as 3601 seconds is. It returns how many
// it removed, here two.
TEST_F(IniFileTest, TemporaryFilesOfKilledWritesAreRemovedWhenOldAndOurOwn) {
    ini.writeString("S", "K", "v");
    auto make = [&](const QString& name, int ageSeconds) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Passwords]\nPwd_X=00\n");
        f.close();
        const time_t when = ::time(nullptr) - ageSeconds;
        const struct utimbuf times { when, when };
        ASSERT_EQ(::utime(QFile::encodeName(dir.filePath(name)).constData(), &times), 0);
    };
    const struct {
        const char* name;
        int ageSeconds;
        bool removed;
    } cases[] = {
        {".settings.ini.Ab12Cd", 7200, true},   // left by a killed write
        {".settings.ini.zz09ZZ", 3601, true},   // just over an hour old
        {".settings.ini.Young1", 600, false},   // a write may still be busy with it
        {".settings.ini.Ab12C", 7200, false},   // not a name mkostemp gives
        {".settings.ini.Ab12Cde", 7200, false}, // nor this
        {".settings.ini.Ab-2Cd", 7200, false},  // nor this
        {".other.ini.Ab12Cd", 7200, false},     // another file's
        {"settings.ini.Ab12Cd", 7200, false},   // not hidden: not ours
    };
    for (const auto& c : cases)
        make(QString::fromLatin1(c.name), c.ageSeconds);
    // The folder and the symbolic link match the name pattern but are not regular files, so they
    // stay, as does the lock file. The link's target is one of the removed files.
    ASSERT_TRUE(QDir().mkdir(dir.filePath(".settings.ini.Folder")));
    ASSERT_TRUE(QFile::link(dir.filePath(".settings.ini.Ab12Cd"), dir.filePath(".settings.ini.Link01")));
    ::utime(QFile::encodeName(dir.filePath(".settings.ini.Folder")).constData(), nullptr);

    EXPECT_EQ(removeStaleTempFiles(path), 2);
    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo::exists(dir.filePath(QString::fromLatin1(c.name))), !c.removed) << c.name;
    EXPECT_TRUE(QFileInfo(dir.filePath(".settings.ini.Link01")).isSymLink());
    EXPECT_TRUE(QFileInfo(dir.filePath(".settings.ini.Folder")).isDir());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(".settings.ini.lock")));
    // The cleanup leaves the real file untouched.
    EXPECT_EQ(ini.readString("S", "K", ""), "v");
}

// For each of SIGTERM and SIGINT, a child writing 8 MiB values in an endless loop is killed while
// its temporary file exists. With removeTempFilesOnSignals installed, the temporary file must be
// gone and the child must still end by that signal.
TEST_F(IniFileTest, TermAndIntDuringAWriteRemoveItsTemporaryFile) {
    ini.writeString("S", "K", "v");
    for (const int sig : {SIGTERM, SIGINT}) {
        // Told of every file made in the folder, so the wait below needs no polling.
        const int made = ::inotify_init1(IN_CLOEXEC);
        // The watch is set before the fork, so no file the child creates can be missed.
        ASSERT_GE(::inotify_add_watch(made, QFile::encodeName(dir.path()).constData(), IN_CREATE), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            removeTempFilesOnSignals();
            const QString big(8 << 20, QLatin1Char('x')); // long enough to be caught writing
            IniFile own(path);
            for (int i = 0;; ++i)
                own.writeString("S", "K", big + QString::number(i));
        }
        // Signal the writer once its temporary file is there.
        bool seen = folderEntries().size() > 1;
        // Reading the events empties the queue, so poll blocks until the next creation, and 30 s
        // without one ends the wait with seen false. The lock file's creation also wakes the loop,
        // but folderEntries leaves it out, so only the temporary file sets seen.
        for (pollfd p{made, POLLIN, 0}; !seen && ::poll(&p, 1, 30'000) == 1;) {
            char events[4096];
            [[maybe_unused]] const ssize_t n = ::read(made, events, sizeof events);
            seen = folderEntries().size() > 1;
        }
        ::close(made);
        EXPECT_TRUE(seen) << sig;
        ::kill(pid, sig);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "ended by the signal itself";
        EXPECT_EQ(folderEntries(), QStringList({"settings.ini"})) << sig;
    }
}

// With the global flag, NamedSettings uses the Global section; otherwise it uses the window's
// section named at construction, so one name stored both ways keeps two values. Booleans are read
// as integers, so 2 is true and yes gives back the default.
TEST(NamedSettings, GlobalAndWindowSectionsNeverShadowEachOther) {
    QTemporaryDir dir;
    IniFile ini(dir.filePath(QStringLiteral("settings.ini")));
    NamedSettings form(QStringLiteral("Form7"), &ini);
    form.SaveRegString("Name", "window", false);
    form.SaveRegString("Name", "global", true);
    form.SaveRegInteger("Count", -12, false);
    form.SaveRegBool("Flag", true, true);
    EXPECT_EQ(form.LoadRegString("Name", "", false), "window");
    EXPECT_EQ(form.LoadRegString("Name", "", true), "global");
    EXPECT_EQ(ini.readString("Global", "Name", ""), "global");
    EXPECT_EQ(form.LoadRegInteger("Count", 0, false), -12);
    // Count exists only in Form7, so the global read falls back to 99.
    EXPECT_EQ(form.LoadRegInteger("Count", 99, true), 99);
    EXPECT_TRUE(form.LoadRegBool("Flag", false, true));
    EXPECT_FALSE(form.LoadRegBool("Flag", false, false));
    ini.writeString("Form7", "Answer", "2");
    ini.writeString("Form7", "Word", "yes");
    EXPECT_TRUE(form.LoadRegBool("Answer", false, false));
    EXPECT_FALSE(form.LoadRegBool("Word", false, false));
    EXPECT_TRUE(form.LoadRegBool("Word", true, false));
}

// With no override, iniPath is the executable's folder plus the executable's name with .ini, and
// DataPath is that name with _Data/. The data folder is removed afterwards. An override moves
// both, and the folder exists once DataPath is called.
TEST(Paths, DefaultIsBesideTheExecutableAndOverrideMovesDataFolder) {
    setIniPath(QString());
    EXPECT_TRUE(exeDir().endsWith('/'));
    // exeDir ends in a slash and is the folder of the running binary as /proc/self/exe resolves
    // it.
    EXPECT_EQ(exeDir(), QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section('/', 0, -2) + "/");
    EXPECT_EQ(iniPath(), exeDir() + "test_inifile.ini");
    EXPECT_EQ(DataPath(), exeDir() + "test_inifile_Data/");
    QDir(DataPath()).removeRecursively();

    QTemporaryDir dir;
    setIniPath(dir.filePath(QStringLiteral("conf/other.ini")));
    EXPECT_EQ(iniPath(), dir.filePath(QStringLiteral("conf/other.ini")));
    EXPECT_EQ(DataPath(), dir.filePath(QStringLiteral("conf/other_Data/")));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("conf/other_Data"))).isDir());
    setIniPath(QString());
}

// AppIni builds one shared IniFile on first use, so eight threads calling it at once all get the
// same object. After releaseAppIni, the next call builds a new one from the current iniPath.
TEST(Paths, AppIniIsCreatedOnceAndFollowsThePathAfterRelease) {
    QTemporaryDir dir;
    setIniPath(dir.filePath(QStringLiteral("first.ini")));
    releaseAppIni();
    std::vector<IniFile*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &AppIni(); });
    for (auto& t : threads)
        t.join();
    for (IniFile* p : seen)
        EXPECT_EQ(p, seen.front());
    EXPECT_EQ(AppIni().fileName(), dir.filePath(QStringLiteral("first.ini")));

    // A NamedSettings made without an IniFile writes through AppIni, as the fresh read of
    // first.ini shows.
    NamedSettings viaApp(QStringLiteral("Form7"));
    viaApp.SaveRegInteger("K", 3, false);
    EXPECT_EQ(IniFile(dir.filePath(QStringLiteral("first.ini"))).readInteger("Form7", "K", 0), 3);

    releaseAppIni();
    setIniPath(dir.filePath(QStringLiteral("second.ini")));
    EXPECT_EQ(AppIni().fileName(), dir.filePath(QStringLiteral("second.ini")));
    releaseAppIni();
    // The override is cleared so later tests see the default path again.
    setIniPath(QString());
}

} // namespace
