/*
 * Tests the password store: a CRC, single-block AES-128, and the stream that frames, encrypts and
 * hex-encodes a password text. The frame starts with a four-byte little-endian header holding the
 * text length plus four. The blocks after it hold that many bytes rounded up to 16. SavePWD writes
 * the hex text to the Passwords section of a settings file under the given name; LoadPWD reads it
 * back, checks the frame and the CRC, and throws EPasswordError naming the owner and the file.
 * Vectors from a test data file pin the exact output, and the key can come from the environment.
 */
#include "Ansi.h"
#include "Conversions.h"
#include "IniFile.h"
#include "PasswordStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Vectors written by scripts/make-password-vectors with Python's CRC-32 and openssl.
struct CrcVector {
    // The data bytes and their expected CRC value.
    QByteArray data;
    std::uint32_t crc;
};
struct PasswordVector {
    // The key, the password, and the exact hex text SavePWD must store for them.
    ByteArray key;
    QString password;
    QString stored;
};

QByteArray fromHexField(const QByteArray& field) {
    // A lone "-" stands for empty data; any other field is decoded from hex.
    return field == "-" ? QByteArray() : QByteArray::fromHex(field);
}

class Vectors {
public:
    std::vector<CrcVector> crcs;
    std::vector<PasswordVector> passwords;

    // Loaded once, on first use, and shared by every test.
    static const Vectors& get() {
        static const Vectors vectors;
        return vectors;
    }

private:
    Vectors() {
        QFile file(QStringLiteral(BRIMFOLD_TEST_DATA "/password-vectors.txt"));
        // Without the file both lists stay empty, and the tests' count checks then fail instead of
        // passing with no vectors.
        if (!file.open(QIODevice::ReadOnly))
            return;
        for (const QByteArray& line : file.readAll().split('\n')) {
            // crc lines have three tab-separated fields and pwd lines four; any other line is
            // skipped.
            const QList<QByteArray> f = line.split('\t');
            if (f.size() == 3 && f[0] == "crc")
                crcs.push_back({fromHexField(f[1]), f[2].toUInt(nullptr, 16)});
            else if (f.size() == 4 && f[0] == "pwd")
                passwords.push_back(
                    {QByteArray::fromHex(f[1]), fromAnsi(fromHexField(f[2])), QString::fromLatin1(f[3])});
        }
    }
};

// Fixed 16-byte key shared by the tests below.
const ByteArray TestKey = QByteArray::fromHex("8F3A61C2D94B07E5A1C38B6F2D790E14");

class PasswordStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("settings.ini"));
    IniFile ini{path};

    // Raw file bytes, used to show that a failed read leaves the file untouched.
    QByteArray readRaw() const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST(Crc, TableAndUpdateMatchTheComplementOfCrc32) {
    EXPECT_EQ(crc_table[0], 0u);
    EXPECT_EQ(crc_table[1], 0x1DB71064u);
    EXPECT_EQ(crc_table[8], 0xEDB88320u);
    ASSERT_GE(Vectors::get().crcs.size(), 4u);
    for (const CrcVector& v : Vectors::get().crcs) {
        // The running value starts at all ones and is compared with no final inversion.
        std::uint32_t crc = 0xFFFFFFFFu;
        for (char b : v.data)
            CrcUpdate(crc, std::uint8_t(b));
        EXPECT_EQ(crc, v.crc) << v.data.toHex().toStdString();
    }
}

TEST(Aes, SingleBlockMatchesTheStandardAndKeepsTheKey) {
    // The example vector of the AES standard.
    const ByteArray key = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const ByteArray keyBefore = key;
    const QByteArray plain = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    std::uint8_t block[16];
    std::memcpy(block, plain.constData(), 16);
    // Encrypts the block in place and decrypts it back; the key is checked afterwards to be
    // unchanged by the calls.
    Aes128Encrypt(block, key);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(block), 16).toHex(), "69c4e0d86a7b0430d8cdb78070b4c55a");
    Aes128Decrypt(block, key);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(block), 16), plain);
    EXPECT_EQ(key, keyBefore);
}

TEST_F(PasswordStoreTest, StoredTextMatchesIndependentVectors) {
    ASSERT_GE(Vectors::get().passwords.size(), 10u);
    for (const PasswordVector& v : Vectors::get().passwords) {
        SavePWD(ini, QStringLiteral("Pwd_Teko"), v.password, v.key);
        // The stored text must equal the vector exactly, so the same password and key must always
        // give the same text.
        EXPECT_EQ(ini.readString("Passwords", "Pwd_Teko", ""), v.stored) << v.password.toStdString();
        EXPECT_EQ(LoadPWD(ini, QStringLiteral("Pwd_Teko"), v.key), v.password);
    }
}

TEST_F(PasswordStoreTest, LengthHeaderAndSizeFollowThePasswordLength) {
    const struct {
        int length;
        const char* header;
        int digits;
    } cases[] = {
        {0, "04000000", 40}, {9, "0D000000", 40}, {12, "10000000", 40}, {13, "11000000", 72}, {1500, "E0050000", 3016}};
    for (const auto& c : cases) {
        SavePWD(ini, QStringLiteral("Pwd_X"), QString(c.length, QLatin1Char('p')), TestKey);
        const QString stored = ini.readString("Passwords", "Pwd_X", "");
        EXPECT_EQ(stored.size(), c.digits) << c.length;
        EXPECT_TRUE(stored.startsWith(QLatin1String(c.header))) << c.length;
        EXPECT_EQ(LoadPWD(ini, QStringLiteral("Pwd_X"), TestKey), QString(c.length, QLatin1Char('p')));
    }
}

TEST_F(PasswordStoreTest, CharactersOutsideTheCodePageComeBackAsReplacement) {
    SavePWD(ini, QStringLiteral("Pwd_X"), QStringLiteral("\u0141\u00f3d\u017a"), TestKey);
    // Characters outside the code page come back as whatever the code-page round trip gives.
    EXPECT_EQ(LoadPWD(ini, QStringLiteral("Pwd_X"), TestKey), fromAnsi(toAnsi(QStringLiteral("\u0141\u00f3d\u017a"))));
}

TEST_F(PasswordStoreTest, WrongKeyIsReportedWithCompanyAndFileAndLeavesFile) {
    SavePWD(ini, QStringLiteral("Pwd_Teko"), QStringLiteral("secret"), TestKey);
    const QByteArray before = readRaw();
    ByteArray otherKey = TestKey;
    // Flipping one bit of the key is enough to fail the CRC.
    otherKey[15] = char(otherKey[15] ^ 1);
    try {
        LoadPWD(ini, QStringLiteral("Pwd_Teko"), otherKey);
        FAIL();
    } catch (const EPasswordError& e) {
        // For a name starting with Pwd_ the rest is shown as the company, followed by the file
        // path and the underlying reason.
        EXPECT_EQ(e.message(), QStringLiteral("The stored password of company \"Teko\" in %1 cannot be read "
                                              "(AES Decrypting error: Wrong CRC).")
                                   .arg(path));
    }
    // A 15-byte key is refused, while an empty key reads nothing without touching the data.
    EXPECT_THROW(LoadPWD(ini, QStringLiteral("Pwd_Teko"), TestKey.left(15)), EPasswordError);
    EXPECT_EQ(LoadPWD(ini, QStringLiteral("Pwd_Teko"), ByteArray()), QString()) << "no key yet reads nothing";
    EXPECT_EQ(readRaw(), before);
}

TEST_F(PasswordStoreTest, CaseOfDigitsDoesNotMatter) {
    SavePWD(ini, QStringLiteral("Pwd_Teko"), QStringLiteral("thirteen-char"), TestKey);
    // Lowercase hex digits decode the same as uppercase.
    ini.writeString("Passwords", "Pwd_Teko", ini.readString("Passwords", "Pwd_Teko", "").toLower());
    EXPECT_EQ(LoadPWD(ini, QStringLiteral("Pwd_Teko"), TestKey), QStringLiteral("thirteen-char"));
}

TEST(PasswordStream, AnyDamagedDigitAfterTheHeaderFailsTheCrc) {
    ByteArray ms = QByteArrayLiteral("thirteen-char");
    AES128EncryptStream(ms, TestKey);
    const QString good = ByteArrToHexStr(ms);
    // Digits 0 to 7 are the header; from digit 8 on every digit is damaged in turn.
    for (qsizetype i = 8; i < good.size(); ++i) {
        QString damaged = good;
        // '0' becomes '1' and any other digit becomes '0', so the digit always changes.
        damaged[i] = damaged[i] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
        ByteArray bytes;
        // HexStrToByteArr returns the number of bytes, half the digit count.
        ASSERT_EQ(HexStrToByteArr(damaged, bytes), good.size() / 2);
        try {
            AES128DecryptStream(bytes, TestKey);
            ADD_FAILURE() << "digit " << i;
        } catch (const EAesError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("AES Decrypting error: Wrong CRC")) << i;
        }
    }
}

TEST_F(PasswordStoreTest, BadStoredDataIsReportedWithoutChangingTheFile) {
    SavePWD(ini, QStringLiteral("Pwd_Good"), QStringLiteral("thirteen-char"), TestKey);
    const QString good = ini.readString("Passwords", "Pwd_Good", "");
    const QString oneBlock = good.left(40);
    const struct {
        const char* what;
        QString stored;
        const char* reason;
    } cases[] = {
        {"odd number of digits", good.left(71), "an odd number of hexadecimal digits"},
        {"not hexadecimal", "0D00000G" + QString(32, QLatin1Char('0')), "not hexadecimal text"},
        {"one byte", "0D", nullptr},
        {"header only", "11000000", nullptr},
        {"length below 4", "03000000" + oneBlock.mid(8), nullptr},
        {"length 0", "00000000" + oneBlock.mid(8), nullptr},
        {"negative length", "FFFFFFFF" + oneBlock.mid(8), nullptr},
        {"length beyond the blocks", "11000000" + oneBlock.mid(8), nullptr},
        {"huge length", "FFFFFF7F" + oneBlock.mid(8), nullptr},
        {"second block cut short", good.left(70), nullptr},
        {"blocks without a header", good.mid(8), nullptr},
    };
    // The case description becomes the company name, with spaces turned into underscores so it is
    // a usable key.
    auto companyOf = [](const char* what) { return QString::fromLatin1(what).replace(' ', '_'); };
    for (const auto& c : cases)
        ini.writeString("Passwords", "Pwd_" + companyOf(c.what), c.stored);
    // Written before the raw snapshot, so the check below also covers the empty value.
    ini.writeString("Passwords", "Pwd_Empty", "");
    const QByteArray before = readRaw();
    for (const auto& c : cases) {
        try {
            LoadPWD(ini, "Pwd_" + companyOf(c.what), TestKey);
            ADD_FAILURE() << c.what;
        } catch (const EPasswordError& e) {
            const QString start = QStringLiteral("The stored password of company \"%1\" in %2 cannot be read (")
                                      .arg(companyOf(c.what), path);
            EXPECT_TRUE(e.message().startsWith(start)) << e.message().toStdString();
            if (c.reason)
                EXPECT_EQ(e.message().mid(start.size()), QString::fromLatin1(c.reason) + ").") << c.what;
            else
                EXPECT_TRUE(e.message().mid(start.size()).startsWith("AES Decrypting error: ")) << c.what;
        }
    }
    // No value, or an empty one, is no password at all.
    EXPECT_EQ(LoadPWD(ini, QStringLiteral("Pwd_Missing"), TestKey), QString());
    EXPECT_EQ(LoadPWD(ini, QStringLiteral("Pwd_Empty"), TestKey), QString());
    // All reads, good and bad, leave the file byte for byte as it was.
    EXPECT_EQ(readRaw(), before);
    EXPECT_EQ(LoadPWD(ini, QStringLiteral("Pwd_Good"), TestKey), QStringLiteral("thirteen-char"));
}

TEST_F(PasswordStoreTest, ErrorNamesWhosePasswordCannotBeRead) {
    const struct {
        const char* name;
        const char* owner;
    } cases[] = {
        {"Pwd_Teko Demo", "of company \"Teko Demo\""},
        {"PwdTeko_Teko", "\"PwdTeko_Teko\" of company \"Teko\""},
        {"Other", "\"Other\""},
    };
    for (const auto& c : cases) {
        ini.writeString("Passwords", c.name, "0D");
        try {
            LoadPWD(ini, QString::fromLatin1(c.name), TestKey);
            ADD_FAILURE() << c.name;
        } catch (const EPasswordError& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("The stored password %1 in ").arg(c.owner)))
                << e.message().toStdString();
        }
    }
}

TEST(PasswordStream, ErrorsCarryThePrefixOfTheirDirection) {
    ByteArray ms = QByteArrayLiteral("x");
    try {
        // The 15-byte key makes encryption fail with the encrypting prefix.
        AES128EncryptStream(ms, TestKey.left(15));
        FAIL();
    } catch (const EAesError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("AES Encrypting error: "))) << e.what();
    }
    // Two bytes cannot hold a header, so decryption fails with the decrypting prefix.
    ByteArray tooShort = QByteArray::fromHex("0D00");
    try {
        AES128DecryptStream(tooShort, TestKey);
        FAIL();
    } catch (const EAesError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("AES Decrypting error: "))) << e.what();
    }
}

TEST(PasswordStream, FrameThatDoesNotFitTheDataIsRejectedBeforeDecrypting) {
    const QByteArray block(32, '7');
    // Each frame is hex text: a header claiming 3, 0, -1 or 17 bytes against one 16-byte block, 17
    // with a block and 15 more bytes, and three bytes in all. None of them reaches the CRC check.
    for (const QByteArray& frame :
         {QByteArray("03000000" + block), QByteArray("00000000" + block), QByteArray("FFFFFFFF" + block),
          QByteArray("11000000" + block), QByteArray("11000000" + block + block.left(30)), QByteArray("0D0000")}) {
        ByteArray ms = QByteArray::fromHex(frame);
        try {
            AES128DecryptStream(ms, TestKey);
            ADD_FAILURE() << frame.toStdString();
        } catch (const EAesError& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("AES Decrypting error: "))) << frame.toStdString();
            EXPECT_FALSE(e.message().contains(QStringLiteral("Wrong CRC"))) << frame.toStdString();
        }
    }
}

TEST(PasswordStream, EmptyPlainTextRoundTrips) {
    ByteArray ms;
    AES128EncryptStream(ms, TestKey);
    // An empty text still takes the four header bytes and one block: 4 + 16 = 20.
    EXPECT_EQ(ms.size(), 20);
    AES128DecryptStream(ms, TestKey);
    EXPECT_TRUE(ms.isEmpty());
}

TEST(PasswordKey, EnvironmentOverridesTheBuiltInKey) {
    const QByteArray saved = qgetenv("BRIMFOLD_PWD_KEY");
    const bool wasSet = qEnvironmentVariableIsSet("BRIMFOLD_PWD_KEY");
    qunsetenv("BRIMFOLD_PWD_KEY");
    // With the variable unset the built-in key is used: 32 hex digits, 16 bytes.
    const QString builtIn = cPwdKey();
    EXPECT_EQ(builtIn.size(), 32);
    ByteArray bytes;
    EXPECT_EQ(HexStrToByteArr(builtIn, bytes), 16);

    qputenv("BRIMFOLD_PWD_KEY", "000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(cPwdKey(), QStringLiteral("000102030405060708090a0b0c0d0e0f"));
    // An empty value counts as unset and gives the built-in key.
    qputenv("BRIMFOLD_PWD_KEY", "");
    EXPECT_EQ(cPwdKey(), builtIn);
    // Too short, too long, or not hex: each is refused with EConvertError.
    for (const char* bad : {"0001", "000102030405060708090a0b0c0d0e0f00", "000102030405060708090a0b0c0d0e0g"}) {
        qputenv("BRIMFOLD_PWD_KEY", bad);
        EXPECT_THROW(cPwdKey(), EConvertError) << bad;
    }
    // The variable's earlier state is restored, set or unset, for later tests.
    if (wasSet)
        qputenv("BRIMFOLD_PWD_KEY", saved);
    else
        qunsetenv("BRIMFOLD_PWD_KEY");
}

TEST(PasswordStore, SharedSettingsFileIsUsedByDefault) {
    QTemporaryDir dir;
    setIniPath(dir.filePath(QStringLiteral("app.ini")));
    // Drops any shared settings file opened earlier, so the overloads without an IniFile use the
    // new path.
    releaseAppIni();
    SavePWD(QStringLiteral("Pwd_Teko"), QStringLiteral("secret"), TestKey);
    EXPECT_EQ(LoadPWD(QStringLiteral("Pwd_Teko"), TestKey), QStringLiteral("secret"));
    EXPECT_TRUE(IniFile(dir.filePath(QStringLiteral("app.ini"))).valueExists("Passwords", "Pwd_Teko"));
    // Released and cleared again so later tests do not use the removed temporary file.
    releaseAppIni();
    setIniPath(QString());
}

} // namespace
