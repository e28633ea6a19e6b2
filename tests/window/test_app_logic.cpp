/*
 * Tests the window's pure logic on fixed values: date arithmetic on day-count TDateTime values,
 * conversions to and from the Qt date and time pickers, case-blind lookup in the protocol list,
 * and reading and writing the commands file as RTF or plain text. The file tests use temporary
 * folders, and one of them lowers the process file-size limit for a single write.
 */
#include "CommandsFile.h"
#include "Exceptions.h"
#include "MainWindowLogic.h"
#include "TimeWindow.h"

#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

TEST(TimeWindow, DefaultsArePastMidnightTenDaysBackAndOneSecondBeforeTomorrow) {
    struct Case {
        TDateTime now;
        TDateTime start;
        TDateTime end;
    };
    const Case cases[] = {
        {46000.75, 45990.0, 46001.0 - 1.0 / 86400},
        {46000.0, 45990.0, 46001.0 - 1.0 / 86400},
        {46000.99999, 45990.0, 46001.0 - 1.0 / 86400},
    };
    for (const Case& c : cases) {
        // Each now in the same day gives the same window, e.g. 46000.75 starts at midnight ten
        // days back (45990.0) and ends at 46001.0 minus one second.
        EXPECT_DOUBLE_EQ(DefaultStart(c.now), c.start);
        EXPECT_DOUBLE_EQ(DefaultEnd(c.now), c.end);
        // Even a now a fraction before midnight keeps the end on 23:59:59 of that same day.
        EXPECT_EQ(ToQTime(DefaultEnd(c.now)), QTime(23, 59, 59));
    }
}

TEST(TimeWindow, PickersAndDateTimeConvertBothWays) {
    // Day 0 is 1899-12-30, so the fraction .25 of a day is 06:00.
    EXPECT_EQ(ToQDate(0), QDate(1899, 12, 30));
    EXPECT_EQ(ToQDate(45356.25), QDate(2024, 3, 5));
    EXPECT_EQ(ToQTime(45356.25), QTime(6, 0, 0));
    EXPECT_DOUBLE_EQ(CombinePickers(QDate(2024, 3, 5), QTime(6, 0, 0)), 45356.25);
    const TDateTime t = CombinePickers(QDate(2024, 3, 15), QTime(23, 59, 59));
    EXPECT_EQ(ToQDate(t), QDate(2024, 3, 15));
    EXPECT_EQ(ToQTime(t), QTime(23, 59, 59));
}

TEST(ProtocolChoice, FindsItemsWithoutRegardToCase) {
    const QStringList items = {"HTTPS", "Develop"};
    EXPECT_EQ(FindItemIgnoringCase(items, "https"), 0);
    EXPECT_EQ(FindItemIgnoringCase(items, "DEVELOP"), 1);
    // A prefix of an item does not match, so the whole item has to be equal apart from case.
    EXPECT_EQ(FindItemIgnoringCase(items, "HTTP"), -1);
    EXPECT_EQ(FindItemIgnoringCase(items, ""), -1);
}

TEST(CommandsFile, RichTextRoundTripsEveryCharacter) {
    // The lines hold RTF-special braces and backslashes, a tab, non-Latin-1 characters and an
    // empty line in the middle.
    const QStringList lines = {"https://x.example/json/Op?a=1&b={2}", "back\\slash \ttab", "caf\u00e9 \u20ac \u0142",
                               "", "last"};
    EXPECT_EQ(CommandsFromBytes(CommandsToRtf(lines)), lines);
    // An empty list reads back as no lines, not as one empty line.
    EXPECT_EQ(CommandsFromBytes(CommandsToRtf({})), QStringList());
}

TEST(CommandsFile, ReadsWhatARichEditOnWindowsSaved) {
    const QByteArray rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1043{\\fonttbl{\\f0\\fnil\\fcharset0 Tahoma;}}\r\n"
        "{\\colortbl ;\\red0\\green0\\blue128;}\r\n"
        "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
        "\\pard\\cf1\\b\\f0\\fs17 https://srv.example:1080/json/GetDeviceLog?Company=Teko\\par\r\n"
        "Caf\\'e9 \\u8364?\\par\r\n"
        "}\r\n";
    // The font, colour and generator groups yield no text, and the hex escape and the unicode
    // escape become é and €, with the ? fallback dropped.
    EXPECT_EQ(CommandsFromBytes(rtf),
              QStringList({"https://srv.example:1080/json/GetDeviceLog?Company=Teko", "Caf\u00e9 \u20ac"}));
}

TEST(CommandsFile, PlainTextIsReadAsUtf8OrWindows1252) {
    // CR LF, LF and a lone CR each end a line, and a trailing line end adds no empty line.
    EXPECT_EQ(CommandsFromBytes("one\r\ntwo\nthree\rfour\n"), QStringList({"one", "two", "three", "four"}));
    EXPECT_EQ(CommandsFromBytes("caf\xc3\xa9\n"), QStringList({"caf\u00e9"}));
    // Bytes that are not valid UTF-8 are read as Windows-1252, where 0x80 is the euro sign.
    EXPECT_EQ(CommandsFromBytes("caf\xe9 \x80\n"), QStringList({"caf\u00e9 \u20ac"}));
    EXPECT_EQ(CommandsFromBytes(""), QStringList());
}

TEST(CommandsFile, AMissingFileReadsNothingAndAnUnwritableOneThrows) {
    QTemporaryDir dir;
    QStringList lines = {"kept"};
    // A missing file returns false and leaves the list as it was.
    EXPECT_FALSE(ReadCommandsFile(dir.filePath("missing.txt"), lines));
    EXPECT_EQ(lines, QStringList({"kept"}));
    EXPECT_THROW(WriteCommandsFile(dir.filePath("no/such/folder/edCommands.txt"), lines), Exception);
    WriteCommandsFile(dir.filePath("edCommands.txt"), {});
    EXPECT_TRUE(ReadCommandsFile(dir.filePath("edCommands.txt"), lines));
    EXPECT_TRUE(lines.isEmpty());
}

// A file-size limit (or a full disk) met while the new content is flushed: the write fails and the old
// file stays, rather than being replaced by what fitted.
TEST(CommandsFile, AWriteThatDoesNotFitKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("edCommands.txt");
    WriteCommandsFile(path, {"old"});
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    const QByteArray before = old.readAll();
    old.close();

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, passing the limit makes the write fail with an error instead of
    // killing the test process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 512 bytes is far below the 100 lines of about 50 characters that are written next.
    small.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool failed = false;
    try {
        WriteCommandsFile(path, QStringList(100, QStringLiteral("https://srv.example/json/GetDeviceLog?Company=Teko")));
    } catch (const Exception&) {
        failed = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(failed);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), before);
}
