#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The commands list kept in "edCommands.txt": rich text (RTF) as a rich-text control saves it, so
// files written on Windows read back too. Reading takes RTF content as RTF and anything else as
// plain text (UTF-8 when it is valid UTF-8, else Windows-1252), one command per line.

QStringList commandsFromBytes(const QByteArray& content);
// A text split into command lines: CR LF, a lone CR and a lone LF each end a line; the break after
// the last line adds no empty line.
QStringList splitCommandLines(const QString& text);
// Every line followed by a paragraph mark, in Windows-1252 with \u escapes for other characters.
QByteArray commandsToRtf(const QStringList& lines);

// The plain text of RTF content: paragraph and line marks become "\n", the font, colour and style
// tables and other hidden groups are skipped.
QString rtfToPlainText(const QByteArray& rtf);
bool looksLikeRtf(const QByteArray& content);

// The file name in the data folder.
inline const QString cCommandsFileName = QStringLiteral("edCommands.txt");

// Reads the file; false (lines untouched) when it does not exist or cannot be read.
bool readCommandsFile(const QString& path, QStringList& lines);
// Replaces the file atomically; throws Exception naming the file when it cannot be written.
void writeCommandsFile(const QString& path, const QStringList& lines);
