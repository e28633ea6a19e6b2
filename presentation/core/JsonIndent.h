#pragma once

#include <QString>
#include <QStringView>
#include <atomic>
#include <vector>

// A reply laid out for reading, as lines: one member or element per line, four blanks deeper per
// level, ": " after a name, empty objects and arrays kept on one line. The members keep their order
// and the strings their text, escapes as they were. Text that is not JSON is laid out by the same
// brackets and commas (outside strings), so anything gives lines; a line break inside a string
// starts a new line. Runs in one pass; a set cancel flag ends it early with what it has.
std::vector<QString> indentJsonLines(QStringView json, const std::atomic<bool>* cancel = nullptr);
