/*
 * Runs a case-insensitive search over lines supplied by a callback, in slices. The constructor
 * fixes the needle, the start and the direction. Each Step scans up to a budget of characters from
 * at_ and returns Running until it finds a match or fails. advanceLine moves to the next or
 * previous line and wraps round the text once. After the wrap, the starting line is searched only
 * for the part skipped at the start, so each position is tried once.
 */
#include "TextSearch.h"

#include <algorithm>

TextSearch::TextSearch(QString needle, TextPlace from, bool backward, qsizetype lineCount)
    : needle_(std::move(needle)), from_(from), backward_(backward), lineCount_(lineCount), at_(from) {
    // An empty needle or a text without lines ends the search before any Step. The clamp below
    // still keeps from_.line at 0 or above.
    if (needle_.isEmpty() || lineCount_ <= 0)
        state_ = State::NotFound;
    from_.line = std::clamp<qsizetype>(from_.line, 0, std::max<qsizetype>(0, lineCount_ - 1));
    at_ = from_;
}

// Moves to the next line in the search's direction, round the end once; past the round the search
// has failed.
void TextSearch::advanceLine() {
    if (!backward_) {
        at_ = {at_.line + 1, 0};
        if (at_.line >= lineCount_) {
            at_.line = 0;
            if (wrapped_)
                state_ = State::NotFound;
            wrapped_ = true;
        }
    } else {
        at_ = {at_.line - 1, -1}; // -1: from the line's end
        if (at_.line < 0) {
            at_.line = lineCount_ - 1;
            if (wrapped_)
                state_ = State::NotFound;
            wrapped_ = true;
        }
    }
    // Once round, a line beyond the start (before it, going backward) has already been searched,
    // so the search has failed.
    if (wrapped_ && (backward_ ? at_.line < from_.line : at_.line > from_.line))
        state_ = State::NotFound;
}

TextSearch::State TextSearch::Step(const LineAt& lineAt, qsizetype budget) {
    const qsizetype n = needle_.size();
    // At least one unit per call, so a zero or negative budget still makes progress.
    budget = std::max<qsizetype>(budget, 1);
    while (state_ == State::Running && budget > 0) {
        const QStringView line = lineAt(at_.line);
        const qsizetype len = line.size();
        // Back at the first line after the round: only the part not searched at the start.
        const bool lastPart = wrapped_ && at_.line == from_.line;
        if (!backward_) {
            // Matches that begin in [begin, stop).
            const qsizetype begin = std::min(at_.col, len);
            const qsizetype stop = lastPart ? std::min(from_.col, len) : len;
            const qsizetype chunk = std::min(stop - begin, budget);
            if (chunk > 0) {
                // The window reaches n - 1 characters past the chunk, so a match that begins
                // inside the chunk but ends beyond it is still found. For example, a needle of
                // length 3 with begin 0 and chunk 10 searches 12 characters for matches beginning
                // at 0 to 9.
                const qsizetype i =
                    line.mid(begin, std::min(len - begin, chunk + n - 1)).indexOf(needle_, 0, Qt::CaseInsensitive);
                if (i >= 0 && begin + i < stop) {
                    match_ = {at_.line, begin + i};
                    state_ = State::Found;
                    return state_;
                }
            }
            // An empty line or slice still costs one unit, so a long run of empty lines ends a
            // step like text does.
            budget -= std::max<qsizetype>(chunk, 1);
            at_.col = begin + std::max<qsizetype>(chunk, 0);
            if (at_.col >= stop) {
                if (lastPart)
                    state_ = State::NotFound;
                else
                    advanceLine();
            }
        } else {
            // Matches that begin in [stop, end).
            const qsizetype end = at_.col < 0 ? len : std::min(at_.col, len);
            const qsizetype stop = lastPart ? std::min(from_.col, len) : 0;
            const qsizetype chunk = std::min(end - stop, budget);
            if (chunk > 0) {
                const qsizetype begin = end - chunk;
                // Chunks are taken from the end toward the start, and lastIndexOf gives the
                // chunk's last match, so the first one found is the last before end.
                const qsizetype i =
                    line.mid(begin, std::min(len - begin, chunk + n - 1)).lastIndexOf(needle_, -1, Qt::CaseInsensitive);
                if (i >= 0 && begin + i < end) {
                    match_ = {at_.line, begin + i};
                    state_ = State::Found;
                    return state_;
                }
            }
            budget -= std::max<qsizetype>(chunk, 1);
            at_.col = end - std::max<qsizetype>(chunk, 0);
            if (at_.col <= stop) {
                if (lastPart)
                    state_ = State::NotFound;
                else
                    advanceLine();
            }
        }
    }
    return state_;
}

TextSearch::State TextSearch::run(const LineAt& lineAt) {
    // Slices of 1 << 20 characters until Found or NotFound.
    while (state_ == State::Running)
        Step(lineAt, 1 << 20);
    return state_;
}
