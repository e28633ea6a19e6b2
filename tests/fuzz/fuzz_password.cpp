// libFuzzer target: the stored-password reader. The input is taken twice: as the bytes of an
// encrypted stream (AES128DecryptStream must fail cleanly or give at most the bytes the frame
// holds), and as the text stored in the settings file (LoadPWD must give a password, nothing, or its
// one clear error, and must leave the file as it was).

#include "Ansi.h"
#include "IniFile.h"
#include "PasswordStore.h"

#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

const ByteArray Key = QByteArray::fromHex("8F3A61C2D94B07E5A1C38B6F2D790E14");

QString scratchFile() {
    static const QString path = [] {
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        QByteArray folder = QFile::encodeName(base + QStringLiteral("/fuzz_password.XXXXXX"));
        Check(::mkdtemp(folder.data()) != nullptr, "scratch folder");
        return QFile::decodeName(folder) + QStringLiteral("/brimfold.ini");
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    ByteArray stream = bytes;
    try {
        AES128DecryptStream(stream, Key);
        Check(stream.size() + 8 <= bytes.size(), "the plain bytes fit in the frame");
    } catch (const EAesError& e) {
        Check(e.message().startsWith(QStringLiteral("AES Decrypting error: ")), "decrypting errors carry their prefix");
    }

    // The same bytes as the value of a stored password, one line of the settings file.
    QByteArray line = bytes;
    line.replace('\n', ' ');
    const QByteArray file = "[Passwords]\nPwd_Teko=" + line + "\n";
    const QString path = scratchFile();
    {
        QFile out(path);
        Check(out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(file) == file.size(), "file written");
    }
    IniFile ini(path);
    const QString stored = ini.readString(QStringLiteral("Passwords"), QStringLiteral("Pwd_Teko"), QString());
    try {
        const QString password = LoadPWD(ini, QStringLiteral("Pwd_Teko"), Key);
        if (!stored.isEmpty()) {
            // Only a whole, well-framed stream decrypts: its password stores back to the same frame.
            ByteArray again = toAnsi(password);
            AES128EncryptStream(again, Key);
            Check(again.size() * 2 <= stored.size(), "a password comes from a whole stream");
        }
    } catch (const EPasswordError& e) {
        Check(!stored.isEmpty(), "no value is no password, not an error");
        Check(e.message().startsWith(QStringLiteral("The stored password of company \"Teko\" in ") + path +
                                     QStringLiteral(" cannot be read (")),
              "the error names the company and the file");
    }
    QFile back(path);
    Check(back.open(QIODevice::ReadOnly) && back.readAll() == file, "reading leaves the file");
    return 0;
}
