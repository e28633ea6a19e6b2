// docs/settings.md lists every settings key the code reads. These tests find the keys by scanning the
// sources for the calls that read a setting, and name each key that the table of docs/settings.md
// does not hold.

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

// The calls that read a setting, and which argument is the key (a negative one counts from the end).
struct ReadCall {
    const char* name;
    int keyArgument;
};
// clang-format off
const ReadCall kReadCalls[] = {
    {"readString", 1},    {"readInteger", 1},    {"readBool", 1},       {"readFloat", 1},
    {"valueExists", 1},                                       // IniFile: (section, key, ...)
    {"LoadRegString", 0}, {"LoadRegInteger", 0}, {"LoadRegDouble", 0}, {"LoadRegBool", 0},
    {"loadString", 0},                                        // the window's own: (key, default)
    {"LoadPWD", -2},                                          // ([ini,] key, password key)
};
// clang-format on

// A key found in the sources: the whole key, or the fixed start of a key that goes on with a name or
// a number ("UserTeko_" + company).
struct FoundKey {
    QString key;
    bool prefix = false;
    QString where;
};

struct SourceFile {
    QString path;
    QString text;
};

// The arguments of the call whose "(" is at open, split at the commas outside brackets and strings;
// empty when the call does not end.
QStringList callArguments(const QString& text, qsizetype open) {
    QStringList args;
    QString current;
    int depth = 0;
    bool inString = false;
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inString) {
            current += c;
            if (c == QLatin1Char('\\') && i + 1 < text.size())
                current += text[++i];
            else if (c == QLatin1Char('"'))
                inString = false;
            continue;
        }
        if (c == QLatin1Char('"')) {
            inString = true;
        } else if (c == QLatin1Char('(') || c == QLatin1Char('{') || c == QLatin1Char('[')) {
            ++depth;
        } else if (c == QLatin1Char(')') || c == QLatin1Char('}') || c == QLatin1Char(']')) {
            if (depth == 0) {
                args << current.trimmed();
                return args;
            }
            --depth;
        } else if (c == QLatin1Char(',') && depth == 0) {
            args << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    return {};
}

// A text in quotes, alone or in QStringLiteral/QLatin1String/QString, with what follows it; a "%1"
// or a "+" after it makes it the start of a key.
std::optional<FoundKey> keyOfExpression(const QString& expression) {
    static const QRegularExpression literal(
        QStringLiteral(R"re(^(?:(?:QStringLiteral|QLatin1String|QString)\s*\(\s*)?"([^"\\]*)"\s*\)?\s*(.*)$)re"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = literal.match(expression);
    if (!m.hasMatch())
        return std::nullopt;
    QString key = m.captured(1);
    const QString rest = m.captured(2).trimmed();
    const qsizetype placeholder = key.indexOf(QLatin1Char('%'));
    if (placeholder >= 0)
        return FoundKey{key.left(placeholder), true, {}};
    if (rest.isEmpty())
        return FoundKey{key, false, {}};
    if (rest.startsWith(QLatin1Char('+')))
        return FoundKey{key, true, {}};
    return std::nullopt;
}

// The text a constant is defined with ("const QString kHdrKey = QStringLiteral("Hdr");"), looked for
// in the file of the call first; a name such as kHdrKey or MaxTileKey also in all files, a local
// variable's (key, name) only there.
std::optional<FoundKey> keyOfConstant(const QString& name, const SourceFile& here, const std::vector<SourceFile>& all) {
    const QRegularExpression definition(
        QStringLiteral(R"re(\b%1\s*(?:=|\{|\()\s*((?:QStringLiteral|QLatin1String|QString)?\s*\(?\s*"[^"]*"[^;]*);)re")
            .arg(QRegularExpression::escape(name)));
    auto look = [&](const SourceFile& file) -> std::optional<FoundKey> {
        const QRegularExpressionMatch m = definition.match(file.text);
        if (!m.hasMatch())
            return std::nullopt;
        QString expression = m.captured(1).trimmed();
        if (expression.endsWith(QLatin1Char(')')) && !expression.contains(QLatin1String(").")))
            expression.chop(1); // "name(QStringLiteral("x"))": the constructor's parenthesis
        return keyOfExpression(expression);
    };
    if (auto key = look(here))
        return key;
    if (!name.front().isUpper() && !(name.size() > 1 && name[0] == QLatin1Char('k') && name[1].isUpper()))
        return std::nullopt;
    for (const SourceFile& file : all)
        if (auto key = look(file))
            return key;
    return std::nullopt;
}

// The text of the body of the function name(...) { ... } in file, or an empty text.
QString functionBody(const QString& name, const SourceFile& file) {
    const QRegularExpression definition(
        QStringLiteral(R"re(\b%1\s*\([^()]*\)\s*(?:const\s*)?\{)re").arg(QRegularExpression::escape(name)));
    const QRegularExpressionMatch m = definition.match(file.text);
    if (!m.hasMatch())
        return QString();
    int depth = 1;
    for (qsizetype i = m.capturedEnd(); i < file.text.size(); ++i) {
        if (file.text[i] == QLatin1Char('{'))
            ++depth;
        else if (file.text[i] == QLatin1Char('}') && --depth == 0)
            return file.text.mid(m.capturedEnd(), i - m.capturedEnd());
    }
    return QString();
}

// The keys an expression names: a text, a constant, or a function that makes the key (each of its
// "return"s); none for keys made at run time from a name or a number alone.
std::vector<FoundKey> keysOf(const QString& expression, const SourceFile& file, const std::vector<SourceFile>& files,
                             int depth = 0) {
    if (auto key = keyOfExpression(expression))
        return {*key};
    static const QRegularExpression identifier(
        QStringLiteral(R"re(^(?:QLatin1String\s*\(\s*)?(?:\w+::)*(\w+)\s*\)?$)re"));
    if (const QRegularExpressionMatch id = identifier.match(expression); id.hasMatch()) {
        if (auto key = keyOfConstant(id.captured(1), file, files))
            return {*key};
        // A variable given the key by an expression: "const QString key = keyOf(o, kind);".
        const QRegularExpression assigned(
            QStringLiteral(R"re(\b%1\s*=\s*([^;=][^;]*);)re").arg(QRegularExpression::escape(id.captured(1))));
        if (const QRegularExpressionMatch a = assigned.match(file.text); a.hasMatch() && depth <= 1)
            return keysOf(a.captured(1).trimmed(), file, files, depth + 1);
        return {};
    }
    // One of two: "protocol == kHttps ? kHttpsKey : kDevelopKey".
    static const QRegularExpression choice(QStringLiteral(R"re(^[^?"]*\?\s*([^:?"]+?)\s*:\s*([^:?"]+)$)re"));
    if (const QRegularExpressionMatch c = choice.match(expression); c.hasMatch() && depth <= 1) {
        std::vector<FoundKey> keys = keysOf(c.captured(1), file, files, depth + 1);
        for (const FoundKey& key : keysOf(c.captured(2).trimmed(), file, files, depth + 1))
            keys.push_back(key);
        return keys;
    }
    static const QRegularExpression call(QStringLiteral(R"re(^(?:\w+::)*(\w+)\s*\(.*\)$)re"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch f = call.match(expression);
    if (!f.hasMatch() || depth > 1)
        return {};
    static const QRegularExpression returned(QStringLiteral(R"re(\breturn\s+([^;]+);)re"));
    for (const SourceFile* where : {&file, static_cast<const SourceFile*>(nullptr)}) {
        for (const SourceFile& candidate : files) {
            if (where && &candidate != where)
                continue;
            const QString body = functionBody(f.captured(1), candidate);
            if (body.isEmpty())
                continue;
            std::vector<FoundKey> keys;
            const SourceFile inBody{candidate.path, body};
            for (auto it = returned.globalMatch(body); it.hasNext();)
                for (const FoundKey& key : keysOf(it.next().captured(1).trimmed(), inBody, {inBody}, depth + 1))
                    keys.push_back(key);
            return keys;
        }
    }
    return {};
}

// Every key the files read with the calls of kReadCalls, as far as the call names it by a text, a
// constant or a function that makes it; keys made at run time from a name alone are not found.
std::vector<FoundKey> keysRead(const std::vector<SourceFile>& files) {
    std::vector<FoundKey> found;
    for (const SourceFile& file : files) {
        for (const ReadCall& call : kReadCalls) {
            const QRegularExpression pattern(QStringLiteral(R"re(\b%1\s*\()re").arg(QLatin1String(call.name)));
            for (auto it = pattern.globalMatch(file.text); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                const QStringList args = callArguments(file.text, m.capturedEnd() - 1);
                const qsizetype index = call.keyArgument >= 0 ? call.keyArgument : args.size() + call.keyArgument;
                if (index < 0 || index >= args.size())
                    continue;
                const qsizetype line = file.text.left(m.capturedStart()).count(QLatin1Char('\n')) + 1;
                for (FoundKey key : keysOf(args[index], file, files)) {
                    if (key.key.isEmpty())
                        continue;
                    key.where = QStringLiteral("%1:%2").arg(file.path).arg(line);
                    found.push_back(key);
                }
            }
        }
    }
    return found;
}

// The keys in the first column of the table of docs/settings.md, each in `backquotes`.
QStringList documentedKeys(const QString& markdown) {
    QStringList keys;
    static const QRegularExpression quoted(QStringLiteral("`([^`]+)`"));
    for (const QString& line : markdown.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("| `")))
            continue;
        const QString firstCell = line.section(QLatin1String(" | "), 0, 0);
        for (auto it = quoted.globalMatch(firstCell); it.hasNext();)
            keys << it.next().captured(1);
    }
    return keys;
}

// The keys found that the documented keys do not hold: a whole key must be one of them, the start
// of a key must start one of them ("UserTeko_" is "UserTeko_COMPANY").
QStringList missingKeys(const std::vector<FoundKey>& found, const QStringList& documented) {
    QStringList missing;
    QSet<QString> seen;
    for (const FoundKey& key : found) {
        const bool listed = key.prefix ? std::any_of(documented.begin(), documented.end(),
                                                     [&](const QString& d) { return d.startsWith(key.key); })
                                       : documented.contains(key.key);
        if (!listed && !seen.contains(key.key)) {
            seen.insert(key.key);
            missing << QStringLiteral("%1%2 (read at %3)")
                           .arg(key.key, key.prefix ? QStringLiteral("...") : QString(), key.where);
        }
    }
    return missing;
}

QString readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The program's sources, with whole-line comments left out.
std::vector<SourceFile> programSources(const QString& root) {
    std::vector<SourceFile> files;
    for (const char* folder :
         {"app", "cli", "controls", "framework", "presentation", "service", "support", "examples"}) {
        QDirIterator it(root + QLatin1Char('/') + QLatin1String(folder),
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QStringList lines = readText(path).split(QLatin1Char('\n'));
            for (QString& line : lines)
                if (line.trimmed().startsWith(QLatin1String("//")))
                    line.clear();
            files.push_back({path.mid(root.size() + 1), lines.join(QLatin1Char('\n'))});
        }
    }
    return files;
}

TEST(SettingsDoc, FindsTheKeyOfEveryKindOfReadCall) {
    struct Case {
        const char* source;
        const char* keys; // the keys found, "..." after the start of a key
    };
    // clang-format off
    const Case cases[] = {
        {R"src(ini.readInteger(Section, QStringLiteral("TileCacheMB"), 500);)src",                       "TileCacheMB"},
        {R"src(ini_.readInteger(kSection, "SortCol", 0);)src",                                          "SortCol"},
        {R"src(settings.LoadRegBool(QStringLiteral("UntilNow"), false, false);)src",                     "UntilNow"},
        {R"src(const QString kMax = QStringLiteral("MaxReplyMB"); s.LoadRegInteger(kMax, 1, false);)src", "MaxReplyMB"},
        {R"src(const QString C::kOrder = QStringLiteral("Order"); ini.readString(kSection, kOrder, QString());)src", "Order"},
        {R"src(loadString(QStringLiteral("UserTeko_") + company, QString());)src",                      "UserTeko_..."},
        {R"src(LoadPWD(ini_, QStringLiteral("PwdTeko_") + company, PwdKey_);)src",                       "PwdTeko_..."},
        {R"src(const QString key = QStringLiteral("TileSource%1").arg(i); ini->valueExists(Section, key);)src", "TileSource..."},
        {R"src(QString name() { return QStringLiteral("Own"); } ini.readBool(s, name(), false);)src",     "Own"},
        {R"src(QString keyOf(int k) { if (k) return QStringLiteral("CB_") + n; return QStringLiteral("ED_") + n; }
               const QString key = keyOf(o); ini.readBool(s, key, false);)src",                         "CB_...,ED_..."},
        {R"src(const QString kA = QStringLiteral("A"); const QString kB = QStringLiteral("B");
               const QString& key = p == 1 ? kA : kB; s.LoadRegString(key, d, false);)src",             "A,B"},
        {R"src(ini.readString(section, key, QString());)src",                                           ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        QStringList keys;
        for (const FoundKey& key : keysRead({{QStringLiteral("x.cpp"), QString::fromUtf8(c.source)}}))
            keys << key.key + (key.prefix ? QStringLiteral("...") : QString());
        EXPECT_EQ(keys.join(QLatin1Char(',')), QString::fromUtf8(c.keys)) << c.source;
    }
}

TEST(SettingsDoc, NamesAKeyTheTableLacks) {
    const QString table = QStringLiteral("| Key | Section |\n|---|---|\n"
                                         "| `FormLeft`, `FormTop` | `[Form7]` |\n| `UserTeko_COMPANY` | `[Form7]` |\n");
    const std::vector<FoundKey> found =
        keysRead({{QStringLiteral("a.cpp"), QStringLiteral(R"src(ini.readInteger(s, QStringLiteral("FormTop"), 0);
loadString(QStringLiteral("UserTeko_") + company, QString());
ini.readInteger(s, QStringLiteral("NewSetting"), 0);
loadString(QStringLiteral("Other_") + company, QString());)src")}});
    EXPECT_EQ(missingKeys(found, documentedKeys(table)), QStringList({QStringLiteral("NewSetting (read at a.cpp:3)"),
                                                                      QStringLiteral("Other_... (read at a.cpp:4)")}));
}

TEST(SettingsDoc, ListsEveryKeyTheProgramReads) {
    const QString root = QStringLiteral(BRIMFOLD_SOURCE_DIR);
    const QString markdown = readText(root + QStringLiteral("/docs/settings.md"));
    ASSERT_FALSE(markdown.isEmpty()) << "docs/settings.md cannot be read";
    const std::vector<FoundKey> found = keysRead(programSources(root));

    // The scan still finds keys of every kind: named in the call, by a constant, by a function, the
    // start of a key, one of two.
    QSet<QString> names;
    for (const FoundKey& key : found)
        names.insert(key.key);
    for (const char* known :
         {"TileCacheMB", "MaxReplyMB", "Hdr", "ShowOwnCharacters", "UserTeko_", "TileSource", "ED_", "JsonURLDevelop"})
        EXPECT_TRUE(names.contains(QLatin1String(known))) << known << " is no longer found in the sources";

    const QStringList missing = missingKeys(found, documentedKeys(markdown));
    EXPECT_TRUE(missing.isEmpty()) << "docs/settings.md lacks the settings keys:\n  "
                                   << missing.join(QStringLiteral("\n  ")).toStdString();
}

} // namespace
