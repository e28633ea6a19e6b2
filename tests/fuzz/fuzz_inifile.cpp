// libFuzzer target: the settings file. The input is a file's content followed by a stream of reads,
// writes, deletes and section erasures, all checked against a simple model: a map of section/key to
// value with names matched without regard to case. Keys the stream never changed must keep the value
// they were first read with; at the end a fresh reader must see the same as the model.
//
// Input: 2 bytes little-endian content length, the content, then operations of
//   op (mod 5), section index, key index [, value length, value bytes (ASCII)].

#include "IniFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

// Names differ in case and blanks only where the file must treat them as one.
const QString Sections[] = {QStringLiteral("Form7"),     QStringLiteral(" form7 "), QStringLiteral("Passwords"),
                            QStringLiteral("S"),         QStringLiteral("s"),       QStringLiteral("Caf\u00e9"),
                            QStringLiteral("CAF\u00c9"), QStringLiteral("a b")};
const QString Keys[] = {QStringLiteral("Hdr"), QStringLiteral("hdr"),      QStringLiteral("Pwd_Teko"),
                        QStringLiteral("K"),   QStringLiteral(" k "),      QStringLiteral("LBx_1"),
                        QStringLiteral("x y"), QStringLiteral("[invalid"), QStringLiteral("in=valid")};
constexpr int SectionCount = int(std::size(Sections));
constexpr int KeyCount = int(std::size(Keys));
const QString Default = QStringLiteral("\x01<default>");

QString fold(const QString& name) {
    return name.trimmed().toCaseFolded();
}
bool validKey(const QString& key) {
    return !key.startsWith(QLatin1Char('[')) && !key.contains(QLatin1Char('='));
}

// What a value reads back as: runs of line breaks become one blank.
QString expectedReadBack(const QString& value) {
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\r') || value[i] == QLatin1Char('\n')) {
            while (i + 1 < value.size() && (value[i + 1] == QLatin1Char('\r') || value[i + 1] == QLatin1Char('\n')))
                ++i;
            out += QLatin1Char(' ');
        } else {
            out += value[i];
        }
    }
    return out;
}

class Model {
public:
    using Name = std::pair<QString, QString>;

    // The value the model knows (nullopt: missing), or no answer when the stream never touched it.
    std::optional<std::optional<QString>> known(const QString& section, const QString& key) const {
        const auto it = values_.find({fold(section), fold(key)});
        if (it != values_.end())
            return it->second;
        if (erased_.count(fold(section)))
            return std::optional<QString>();
        return std::nullopt;
    }
    void set(const QString& section, const QString& key, std::optional<QString> value) {
        values_[{fold(section), fold(key)}] = std::move(value);
    }
    void erase(const QString& section) {
        const QString s = fold(section);
        for (auto it = values_.begin(); it != values_.end();)
            it = it->first.first == s ? values_.erase(it) : std::next(it);
        for (auto it = observed_.begin(); it != observed_.end();)
            it = it->first.first == s ? observed_.erase(it) : std::next(it);
        erased_[s] = true;
    }
    // A key the stream never changed reads as it did the first time.
    void observe(const QString& section, const QString& key, const QString& value) {
        const auto [it, added] = observed_.try_emplace({fold(section), fold(key)}, value);
        Check(added || it->second == value, "an untouched key keeps its value");
    }
    void forget(const QString& section, const QString& key) { observed_.erase({fold(section), fold(key)}); }

    const std::map<Name, std::optional<QString>>& values() const { return values_; }
    const std::map<Name, QString>& observed() const { return observed_; }

private:
    std::map<Name, std::optional<QString>> values_;
    std::map<Name, QString> observed_;
    std::map<QString, bool> erased_;
};

void checkRead(const IniFile& ini, Model& model, const QString& section, const QString& key) {
    const QString value = ini.readString(section, key, Default);
    Check((value != Default) == ini.valueExists(section, key), "ValueExists agrees with ReadString");
    ini.readInteger(section, key, 0);
    ini.readFloat(section, key, 0);
    const auto known = model.known(section, key);
    if (!known)
        model.observe(section, key, value);
    else if (*known)
        Check(value == **known, "a written value reads back");
    else
        Check(value == Default, "a deleted key is missing");
}

QString scratchFile() {
    static const QString path = [] {
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        QByteArray folder = QFile::encodeName(base + QStringLiteral("/fuzz_inifile.XXXXXX"));
        Check(::mkdtemp(folder.data()) != nullptr, "scratch folder");
        return QFile::decodeName(folder) + QStringLiteral("/brimfold.ini");
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::size_t contentSize = std::min<std::size_t>(size - 2, data[0] | (data[1] << 8));
    const QByteArray content(reinterpret_cast<const char*>(data + 2), qsizetype(contentSize));
    const QString path = scratchFile();
    {
        QFile file(path);
        Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size(),
              "content written");
    }
    IniFile ini(path);
    Model model;
    std::size_t pos = 2 + contentSize;
    while (pos + 3 <= size) {
        const int op = data[pos] % 5;
        const QString& section = Sections[data[pos + 1] % SectionCount];
        const QString& key = Keys[data[pos + 2] % KeyCount];
        pos += 3;
        switch (op) {
        case 0:
            checkRead(ini, model, section, key);
            break;
        case 1: {
            const std::size_t length = pos < size ? std::min<std::size_t>(data[pos], size - pos - 1) : 0;
            QString value;
            for (std::size_t i = 0; i < length; ++i)
                value += QLatin1Char(char(data[pos + 1 + i] & 0x7F));
            pos += length + 1;
            try {
                ini.writeString(section, key, value);
                Check(validKey(key), "an invalid key is refused");
                model.set(section, key, expectedReadBack(value));
                model.forget(section, key);
            } catch (const EIniFileError&) {
                Check(!validKey(key), "only an invalid key is refused");
            }
            break;
        }
        case 2:
            ini.deleteKey(section, key);
            model.set(section, key, std::nullopt);
            model.forget(section, key);
            break;
        case 3:
            ini.eraseSection(section);
            model.erase(section);
            break;
        case 4: {
            const QStringList names = ini.readSection(section);
            for (const QString& name : names)
                Check(ini.valueExists(section, name), "a listed key exists");
            break;
        }
        }
    }
    // A reader that never saw the file before sees what the model holds.
    const IniFile fresh(path);
    for (const auto& [name, value] : model.values()) {
        const QString read = fresh.readString(name.first, name.second, Default);
        Check(value ? read == *value : read == Default, "the file holds what the model holds");
    }
    for (const auto& [name, value] : model.observed())
        if (!model.known(name.first, name.second))
            Check(fresh.readString(name.first, name.second, Default) == value, "the file keeps untouched keys");
    return 0;
}
