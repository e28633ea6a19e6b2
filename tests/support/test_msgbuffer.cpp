/*
 * Tests TMsgFifo and the process-wide message buffer built on it. The queue starts with 100 slots,
 * grows by 100 while it fills, shrinks back when drained, and never passes kMaxSlots. At the bound
 * it moves unread records forward or, with nothing read, overwrites the newest slot. MsgBufOpen
 * returns reader handles counted from a value kept in the settings file, each optionally filtered
 * by module id. Messages posted with msgBufPost are read per handle with MsgBufRead until
 * msgBufStop ends the buffer.
 */
#include "IniFile.h"
#include "MsgBuffer.h"

#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// The code appears in the text and the data too, so a read can prove that every field came through
// with its record.
TQVMessageRec message(int code, QChar modId = QLatin1Char('A')) {
    TQVMessageRec mr;
    mr.ModID = modId;
    mr.Code = code;
    mr.Msg = QStringLiteral("message %1").arg(code);
    mr.Color = rgbColor(128, 255, 128);
    mr.Data = QByteArray(3, char(code));
    return mr;
}

TEST(MsgFifo, GrowsByHundredAndShrinksWhenDrained) {
    TMsgFifo fifo;
    EXPECT_EQ(fifo.slotCount(), 100);
    for (int i = 0; i < 250; ++i)
        fifo.Write(message(i));
    // 250 records need three blocks of 100 slots; head is the slot after the last write.
    EXPECT_EQ(fifo.slotCount(), 300);
    EXPECT_EQ(fifo.head(), 250);
    TQVMessageRec mr;
    for (int i = 0; i < 250; ++i) {
        ASSERT_TRUE(fifo.Read(mr));
        EXPECT_EQ(mr.Code, i);
        EXPECT_EQ(mr.Msg, QStringLiteral("message %1").arg(i));
        EXPECT_EQ(mr.Data, QByteArray(3, char(i)));
    }
    // Draining the queue shrinks it to its first size and resets both positions.
    EXPECT_EQ(fifo.slotCount(), 100);
    EXPECT_EQ(fifo.head(), 0);
    EXPECT_EQ(fifo.tail(), 0);
}

TEST(MsgFifo, ReadingAnEmptyQueueLeavesTheRecord) {
    TMsgFifo fifo;
    TQVMessageRec mr = message(7, QLatin1Char('Z'));
    // A failed read leaves the record as it was.
    EXPECT_FALSE(fifo.Read(mr));
    EXPECT_EQ(mr.Code, 7);
    EXPECT_EQ(mr.ModID, QLatin1Char('Z'));
    fifo.Write(message(1));
    EXPECT_TRUE(fifo.Read(mr));
    EXPECT_FALSE(fifo.Read(mr));
    EXPECT_EQ(mr.Code, 1);
}

TEST(MsgFifo, UnreadQueueStopsGrowingAndKeepsTheOldest) {
    TMsgFifo fifo;
    const int extra = 5;
    for (int i = 0; i < TMsgFifo::kMaxSlots + extra; ++i)
        fifo.Write(message(i));
    EXPECT_EQ(fifo.slotCount(), TMsgFifo::kMaxSlots);
    TQVMessageRec mr;
    for (int i = 0; i < TMsgFifo::kMaxSlots - 1; ++i) {
        ASSERT_TRUE(fifo.Read(mr));
        ASSERT_EQ(mr.Code, i);
    }
    ASSERT_TRUE(fifo.Read(mr));
    // Without reads, each write beyond the bound overwrites the last slot. The first kMaxSlots - 1
    // records survive and only the newest of the rest is kept, so the five before it are lost.
    EXPECT_EQ(mr.Code, TMsgFifo::kMaxSlots + extra - 1); // the newest replaced the newest unread ones
    EXPECT_FALSE(fifo.Read(mr));
}

// With 50 slots already read, the 30 new records fit once the unread ones move to the front, so
// nothing is overwritten.
TEST(MsgFifo, FullQueueWithReadSlotsMovesUnreadToTheFront) {
    TMsgFifo fifo;
    for (int i = 0; i < TMsgFifo::kMaxSlots; ++i)
        fifo.Write(message(i));
    TQVMessageRec mr;
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(fifo.Read(mr));
    for (int i = TMsgFifo::kMaxSlots; i < TMsgFifo::kMaxSlots + 30; ++i)
        fifo.Write(message(i));
    EXPECT_EQ(fifo.slotCount(), TMsgFifo::kMaxSlots);
    for (int i = 50; i < TMsgFifo::kMaxSlots + 30; ++i) {
        ASSERT_TRUE(fifo.Read(mr));
        ASSERT_EQ(mr.Code, i); // nothing lost
    }
    EXPECT_FALSE(fifo.Read(mr));
}

class MsgBufferTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    IniFile ini{dir.filePath(QStringLiteral("settings.ini"))};
    // The buffer is process-wide, so it is stopped after each test to leave no handles for the
    // next.
    void TearDown() override { msgBufStop(); }
};

TEST_F(MsgBufferTest, HandlesCountUpFromTheStoredCounterAndWrap) {
    EXPECT_EQ(MsgBufOpen(QString(), ini), 2);
    // The counter holds the last handle returned, so it survives into a new IniFile on the same
    // file.
    EXPECT_EQ(ini.readInteger("MsgBuffer", "LastHandle", 0), 2);
    EXPECT_EQ(MsgBufOpen(QString(), ini), 3);
    IniFile sameFileLater(ini.fileName()); // a later run
    EXPECT_EQ(MsgBufOpen(QString(), sameFileLater), 4);

    ini.writeInteger("MsgBuffer", "LastHandle", 2147483647);
    // After the largest 32-bit value the next handle is INT32_MIN, and the one after that is 1.
    EXPECT_EQ(MsgBufOpen(QString(), ini), INT32_MIN);
    EXPECT_EQ(ini.readInteger("MsgBuffer", "LastHandle", 0), INT32_MIN);
    EXPECT_EQ(MsgBufOpen(QString(), ini), 1);
}

TEST_F(MsgBufferTest, ReadByHandle) {
    const std::int32_t all = MsgBufOpen(QString(), ini);
    // A handle opened with a module id sees only messages with that ModID; an empty one sees all.
    // Each handle reads on its own, so both get message 2.
    const std::int32_t onlyB = MsgBufOpen(QStringLiteral("B"), ini);
    msgBufPost(message(1, QLatin1Char('A')));
    msgBufPost(message(2, QLatin1Char('B')));
    TQVMessageRec mr;
    ASSERT_TRUE(MsgBufRead(all, mr));
    EXPECT_EQ(mr.Code, 1);
    ASSERT_TRUE(MsgBufRead(all, mr));
    EXPECT_EQ(mr.Code, 2);
    EXPECT_FALSE(MsgBufRead(all, mr));
    ASSERT_TRUE(MsgBufRead(onlyB, mr));
    EXPECT_EQ(mr.Code, 2);
    EXPECT_FALSE(MsgBufRead(onlyB, mr));

    mr = message(9);
    EXPECT_FALSE(MsgBufRead(12345, mr)); // no opening returned this handle
    EXPECT_EQ(mr.Code, 9);
    msgBufStop();
    // After msgBufStop earlier handles read nothing.
    EXPECT_FALSE(MsgBufRead(all, mr));
}

TEST_F(MsgBufferTest, SeveralWritersOneReaderKeepOrderAndLoseNothing) {
    const std::int32_t handle = MsgBufOpen(QString(), ini);
    constexpr int writers = 4;
    // 4 writers with 2000 messages each give 8000 records.
    constexpr int perWriter = 2000; // together below the bound, so nothing may be replaced
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([w, &finished] {
            for (int i = 0; i < perWriter; ++i)
                msgBufPost(message(i, QChar(u'a' + w)));
            ++finished;
        });
    std::vector<int> next(writers, 0);
    bool inOrder = true;
    TQVMessageRec mr;
    for (;;) {
        const bool writing = finished < writers; // checked before the read, so a last message is not missed
        if (!MsgBufRead(handle, mr)) {
            if (!writing)
                break;
            std::this_thread::yield();
            continue;
        }
        // The writer index comes back from the ModID letter, 'a' for writer 0 up to 'd'.
        const int w = mr.ModID.unicode() - u'a';
        if (w < 0 || w >= writers || mr.Code != next[size_t(w)] ||
            mr.Msg != QStringLiteral("message %1").arg(mr.Code)) {
            inOrder = false;
            break;
        }
        ++next[size_t(w)];
    }
    // Writers do not wait for the reader, so they finish and can be joined even after an early
    // break.
    for (auto& t : threads)
        t.join();
    EXPECT_TRUE(inOrder);
    for (int n : next)
        EXPECT_EQ(n, perWriter);
}

} // namespace
