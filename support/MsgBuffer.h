#pragma once

#include "Types.h"

#include <QChar>
#include <QString>
#include <cstdint>
#include <mutex>
#include <vector>

class IniFile;

// Short coloured messages handed from any thread to a reader that polls its buffer by handle.

using TQVMsgData = ByteArray;

struct TQVMessageRec {
    QChar ModID; // the module the message comes from
    std::int32_t Code = 0;
    QString Msg;
    TColor Color = 0;
    TQVMsgData Data; // optional payload
};

// First-in, first-out queue of message records, safe across threads. The unread messages are the
// slots Tail .. Head-1; the slot array grows by 100 when Head reaches its end, and when the last
// message is read both indices return to 0 and the array shrinks back to 100 slots.
//
// Bound: a queue that nobody reads stops growing at kMaxSlots (the 10000 limit plus one step of 100).
// When the slots are full there, the unread messages are first moved to the front; if every slot
// holds an unread message, the new message replaces the newest unread one, so the oldest are kept
// for the reader and memory stays bounded.
class TMsgFifo {
public:
    static constexpr int kSlotStep = 100;
    static constexpr int kMaxSlots = 10000 + kSlotStep;

    TMsgFifo();
    virtual ~TMsgFifo();
    TMsgFifo(const TMsgFifo&) = delete;
    TMsgFifo& operator=(const TMsgFifo&) = delete;

    void Write(const TQVMessageRec& MR);
    // False when nothing is unread; MR is then untouched.
    bool Read(TQVMessageRec& MR);

    int head() const;
    int tail() const;
    int slotCount() const;

private:
    mutable std::mutex lock;
    std::int32_t Head = 0;
    std::int32_t Tail = 0;
    std::vector<TQVMessageRec> buf;
};

// Opens a new buffer and returns its handle. The handle counter lives in section "MsgBuffer", key
// "LastHandle" of the settings file (AppIni() unless given), so handles keep counting over runs.
// Throws EIniFileError when the counter cannot be written.
std::int32_t MsgBufOpen(const QString& aFilter);
std::int32_t MsgBufOpen(const QString& aFilter, IniFile& ini);
// As MsgBufOpen, for a run whose settings file cannot be written: the handle follows the stored
// counter, which stays as it is.
std::int32_t msgBufOpenUnsaved(const QString& aFilter, const IniFile& ini);
// Takes the oldest unread message of the buffer into MR; false (MR untouched) when there is none or
// no buffer has that handle.
bool MsgBufRead(std::int32_t handle, TQVMessageRec& MR);
// Hands a message to every open buffer whose filter admits it: an empty filter admits every message,
// any other filter the messages whose ModID it contains.
void msgBufPost(const TQVMessageRec& MR);

// Module start and stop: the stop destroys every buffer (handles from before then read nothing).
void msgBufStart();
void msgBufStop();
