#pragma once

#include <QString>
#include <QStringView>
#include <functional>

// A place in a text of lines: line index and column (in UTF-16 units).
struct TextPlace {
    qsizetype line = 0;
    qsizetype col = 0;
    bool operator==(const TextPlace&) const = default;
};

// Finds a text (without regard to case) in a text of lines, going on from a place and round past
// the end (or the start) once, a bounded number of characters per step, so that a caller can search
// a text of any size in slices without keeping the window waiting. Forward, the first match that
// begins at or after `from`; backward, the last one that begins before `from`; either way the text
// is searched round to `from` again, so a lone match is found from anywhere.
class TextSearch {
public:
    using LineAt = std::function<QStringView(qsizetype line)>;
    enum class State { Running, Found, NotFound };

    TextSearch(QString needle, TextPlace from, bool backward, qsizetype lineCount);

    // Searches on through about `budget` characters. lineAt gives the lines; the text must not
    // change between steps.
    State Step(const LineAt& lineAt, qsizetype budget);
    State state() const { return state_; }
    // The match's first character, once found.
    TextPlace match() const { return match_; }
    qsizetype length() const { return needle_.size(); }

    // Searches to the end at once (tests, small texts).
    State run(const LineAt& lineAt);

private:
    void advanceLine();

    QString needle_;
    TextPlace from_;
    bool backward_;
    qsizetype lineCount_;
    bool wrapped_ = false;
    TextPlace at_; // where the next step goes on
    TextPlace match_;
    State state_ = State::Running;
};
