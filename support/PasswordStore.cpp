/*
 * Encrypts passwords into the settings file and reads them back. A password becomes Windows-1252
 * bytes and gets a nibble-table CRC appended. The result is framed with its length, encrypted
 * block by block with AES-128 in ECB mode through OpenSSL, and written as hexadecimal text under
 * its name. Loading reverses each step and checks the CRC, turning any failure into an
 * EPasswordError that names the password and the file. The key comes from an environment variable
 * or a built-in value, and passwordName maps a company to the key its password is stored under.
 */
#include "PasswordStore.h"

#include "Ansi.h"
#include "Conversions.h"
#include "IniFile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <openssl/evp.h>

// The built-in key literal has 32 digits plus its terminating null.
static_assert(sizeof(BRIMFOLD_PWD_KEY) == 33, "BRIMFOLD_PWD_KEY must be 32 hexadecimal digits");

namespace {

const QString kPasswordSection = QStringLiteral("Passwords");
constexpr int kBlockSize = 16;

// Runs four single-bit steps of the reflected CRC so that one table lookup consumes a whole
// nibble.
constexpr std::uint32_t crcTableEntry(std::uint32_t i) {
    for (int step = 0; step < 4; ++step)
        i = (i & 1) ? (i >> 1) ^ 0xEDB88320u : i >> 1;
    return i;
}

// One block through AES-128-ECB without padding; throws Exception on any failure.
void aesBlock(std::uint8_t (&data)[16], const ByteArray& key, bool encrypt) {
    if (key.size() != 16)
        throw Exception(QStringLiteral("The key must be 16 bytes, not %1").arg(key.size()));
    // The unique_ptr frees the context on every path, including the throw below.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
    // The buffer is twice the block size because EVP_CipherUpdate may write up to one block more
    // than its input. With padding off and one whole block in, exactly 16 bytes come out and no
    // final call is needed.
    unsigned char out[2 * kBlockSize];
    int outLen = 0;
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, keyBytes, nullptr, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_CipherUpdate(ctx.get(), out, &outLen, data, kBlockSize) != 1 || outLen != kBlockSize)
        throw Exception(QStringLiteral("The AES block operation failed"));
    std::memcpy(data, out, kBlockSize);
}

void appendLittleEndian(ByteArray& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
}

std::uint32_t readLittleEndian(const char* p) {
    std::uint32_t value = 0;
    // The value is built from the highest byte down, so bytes 01 02 03 04 read as 0x04030201.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(p[i]);
    return value;
}

std::uint32_t crcOf(const char* data, qsizetype size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < size; ++i)
        CrcUpdate(crc, static_cast<std::uint8_t>(data[i]));
    return crc;
}

// Called only inside a catch handler, where the bare throw rethrows the active exception; an
// exception of any other kind leaves unchanged.
[[noreturn]] void rethrowWithPrefix(const QString& prefix) {
    try {
        throw;
    } catch (const Exception& e) {
        throw EAesError(prefix + e.message());
    } catch (const std::exception& e) {
        throw EAesError(prefix + QString::fromLocal8Bit(e.what()));
    }
}

} // namespace

const std::uint32_t crc_table[16] = {
    crcTableEntry(0),  crcTableEntry(1),  crcTableEntry(2),  crcTableEntry(3),  crcTableEntry(4),  crcTableEntry(5),
    crcTableEntry(6),  crcTableEntry(7),  crcTableEntry(8),  crcTableEntry(9),  crcTableEntry(10), crcTableEntry(11),
    crcTableEntry(12), crcTableEntry(13), crcTableEntry(14), crcTableEntry(15),
};

void CrcUpdate(std::uint32_t& crc, std::uint8_t b) {
    // Two table steps per byte: first the low nibble of b, then the high one.
    crc = crc_table[(crc ^ b) & 15] ^ (crc >> 4);
    crc = crc_table[(crc ^ (b >> 4)) & 15] ^ (crc >> 4);
}

void Aes128Encrypt(std::uint8_t (&Data)[16], const ByteArray& Key) {
    aesBlock(Data, Key, true);
}

void Aes128Decrypt(std::uint8_t (&Data)[16], const ByteArray& Key) {
    aesBlock(Data, Key, false);
}

void AES128EncryptStream(ByteArray& ms, const ByteArray& key) {
    try {
        ByteArray plain = ms;
        // The CRC covers only the plain bytes and is appended before framing, so n counts it. A
        // 5-byte password gives n = 9, one block, and 4 + 16 = 20 output bytes, which become 40
        // hexadecimal digits.
        appendLittleEndian(plain, crcOf(plain.constData(), plain.size()));
        const qsizetype n = plain.size();
        // The header stores n in 32 bits and it is read back as signed, so longer data is refused.
        if (n > 0x7FFFFFFF)
            throw Exception(QStringLiteral("The data is too long"));
        ByteArray out;
        out.reserve(4 + (n + kBlockSize - 1) / kBlockSize * kBlockSize);
        appendLittleEndian(out, std::uint32_t(n));
        for (qsizetype pos = 0; pos < n; pos += kBlockSize) {
            // The block is zero-initialised so the last partial block is padded with zeros.
            std::uint8_t block[kBlockSize] = {};
            std::memcpy(block, plain.constData() + pos, size_t(std::min<qsizetype>(kBlockSize, n - pos)));
            Aes128Encrypt(block, key);
            out.append(reinterpret_cast<const char*>(block), kBlockSize);
        }
        ms = out;
    } catch (...) {
        rethrowWithPrefix(QStringLiteral("AES Encrypting error: "));
    }
}

void AES128DecryptStream(ByteArray& ms, const ByteArray& key) {
    try {
        if (ms.size() < 4)
            throw Exception(QStringLiteral("The data is shorter than its length header"));
        const auto n = static_cast<std::int32_t>(readLittleEndian(ms.constData()));
        const qsizetype blocks = (ms.size() - 4) / kBlockSize;
        // n must at least hold the CRC; a negative n, from a header with its top bit set, is also
        // refused here.
        if (n < 4)
            throw Exception(QStringLiteral("Invalid length %1").arg(n));
        // blocks counts only whole blocks after the header, so trailing extra bytes are ignored.
        if (qsizetype(n) > blocks * kBlockSize)
            throw Exception(QStringLiteral("The length %1 exceeds the data").arg(n));
        ByteArray plain;
        plain.reserve(n);
        for (qsizetype pos = 4; plain.size() < n; pos += kBlockSize) {
            std::uint8_t block[kBlockSize];
            std::memcpy(block, ms.constData() + pos, kBlockSize);
            Aes128Decrypt(block, key);
            // Takes only the bytes still owed, dropping the zero padding of the last block.
            plain.append(reinterpret_cast<const char*>(block), std::min<qsizetype>(kBlockSize, n - plain.size()));
        }
        const std::uint32_t stored = readLittleEndian(plain.constData() + n - 4);
        plain.truncate(n - 4);
        const std::uint32_t computed = crcOf(plain.constData(), plain.size());
        ms = plain;
        if (computed != stored)
            throw Exception(QStringLiteral("Wrong CRC"));
    } catch (...) {
        rethrowWithPrefix(QStringLiteral("AES Decrypting error: "));
    }
}

void SavePWD(IniFile& ini, const QString& PwdName, const QString& Pwd, const ByteArray& PwdKey) {
    ByteArray ms = toAnsi(Pwd);
    AES128EncryptStream(ms, PwdKey);
    ini.writeString(kPasswordSection, PwdName, ByteArrToHexStr(ms));
}

namespace {
// Whose password a name holds, for messages: the company's own ("Pwd_" + company), the staff
// password of a company ("PwdTeko_" + company), or else just the name.
QString describePasswordName(const QString& PwdName) {
    const QString staffPrefix = QStringLiteral("PwdTeko_");
    if (PwdName.startsWith(staffPrefix))
        return QStringLiteral("\"%1\" of company \"%2\"").arg(PwdName, PwdName.mid(staffPrefix.size()));
    // passwordName of an empty company is "Pwd_", so this strips that prefix. "Pwd_Teko" gives
    // "Teko", which maps back to the same name, while "PwdHex_41" gives "ex_41", which does not
    // and falls through to the quoted name.
    const QString company = PwdName.mid(passwordName(QString()).size());
    if (passwordName(company) == PwdName)
        return QStringLiteral("of company \"%1\"").arg(company);
    return QStringLiteral("\"%1\"").arg(PwdName);
}
} // namespace

QString LoadPWD(IniFile& ini, const QString& PwdName, const ByteArray& PwdKey) {
    const QString stored = ini.readString(kPasswordSection, PwdName, QString());
    // Both cases mean there is nothing to read, and neither is an error.
    if (stored.isEmpty() || PwdKey.isEmpty())
        return QString();
    try {
        ByteArray bytes;
        // A negative result signals an odd digit count; text that is not hexadecimal is handled by
        // the EConvertError handler below.
        if (HexStrToByteArr(stored, bytes) < 0)
            throw Exception(QStringLiteral("an odd number of hexadecimal digits"));
        AES128DecryptStream(bytes, PwdKey);
        return fromAnsi(bytes);
    } catch (const EConvertError&) {
        throw EPasswordError(QStringLiteral("The stored password %1 in %2 cannot be read (not hexadecimal text).")
                                 .arg(describePasswordName(PwdName), ini.fileName()));
    } catch (const Exception& e) {
        throw EPasswordError(QStringLiteral("The stored password %1 in %2 cannot be read (%3).")
                                 .arg(describePasswordName(PwdName), ini.fileName(), e.message()));
    }
}

void SavePWD(const QString& PwdName, const QString& Pwd, const ByteArray& PwdKey) {
    SavePWD(AppIni(), PwdName, Pwd, PwdKey);
}

QString LoadPWD(const QString& PwdName, const ByteArray& PwdKey) {
    return LoadPWD(AppIni(), PwdName, PwdKey);
}

QString cPwdKey() {
    // The value is trimmed so that one with surrounding spaces or a newline is still accepted; an
    // all-blank value counts as unset.
    const QString fromEnvironment = qEnvironmentVariable("BRIMFOLD_PWD_KEY").trimmed();
    if (fromEnvironment.isEmpty())
        return QStringLiteral(BRIMFOLD_PWD_KEY);
    bool valid = fromEnvironment.size() == 32;
    for (const QChar c : fromEnvironment)
        valid = valid && c.unicode() < 128 && std::isxdigit(c.unicode());
    if (!valid)
        throw EConvertError(QStringLiteral("$BRIMFOLD_PWD_KEY must be 32 hexadecimal digits"));
    return fromEnvironment;
}

ByteArray passwordKey() {
    ByteArray key;
    HexStrToByteArr(cPwdKey(), key);
    return key;
}

QString passwordName(const QString& company) {
    // '=' and line breaks are the characters treated as unusable in a settings key.
    const bool keyable = !company.contains(QLatin1Char('=')) && !company.contains(QLatin1Char('\r')) &&
                         !company.contains(QLatin1Char('\n'));
    if (keyable)
        return QStringLiteral("Pwd_") + company;
    // Hexadecimal digits are the same key in either letter case, as the settings file compares keys.
    return QStringLiteral("PwdHex_") + QString::fromLatin1(company.toUtf8().toHex().toUpper());
}
