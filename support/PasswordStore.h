#pragma once

#include "Exceptions.h"
#include "Types.h"

#include <QString>
#include <cstdint>

class IniFile;

// Passwords kept in section "Passwords" of the settings file, AES-128 encrypted under a 16-byte key.
// Stored value: hexadecimal text of n (4 bytes little-endian: plain bytes + 4), then the plain
// Windows-1252 bytes followed by their CRC (4 bytes little-endian), zero-padded to whole 16-byte
// blocks, each block encrypted on its own (ECB). The format is shared with other implementations.

// A failure of the encryption layer; the message begins with "AES Encrypting error: " or
// "AES Decrypting error: ".
class EAesError : public Exception {
public:
    using Exception::Exception;
};

// Entry i is i put through four steps of the reflected CRC-32 (polynomial EDB88320).
extern const std::uint32_t crc_table[16];
// One byte into the running CRC, low nibble first. Started at FFFFFFFF and not complemented at the
// end, it gives the complement of the common CRC-32.
void CrcUpdate(std::uint32_t& crc, std::uint8_t b);

// One AES-128 block in place. Key must hold 16 bytes; it is not changed.
void Aes128Encrypt(std::uint8_t (&Data)[16], const ByteArray& Key);
void Aes128Decrypt(std::uint8_t (&Data)[16], const ByteArray& Key);

// The byte array is the memory stream; its content is replaced by the framed, encrypted bytes.
// Throws EAesError ("AES Encrypting error: ...").
void AES128EncryptStream(ByteArray& ms, const ByteArray& key);
// Replaces the content by the plain bytes. Throws EAesError ("AES Decrypting error: ...") on a CRC
// mismatch ("Wrong CRC") or on a frame that does not fit the data; the content is then not to be used.
void AES128DecryptStream(ByteArray& ms, const ByteArray& key);

// A stored password that is there but cannot be read: its text is not whole hexadecimal bytes, or it
// does not decrypt (stored under another key, or damaged). The message names the company, the
// settings file and the reason.
class EPasswordError : public Exception {
public:
    using Exception::Exception;
};

// Writes the password under PwdName at once; encryption and write errors reach the caller.
void SavePWD(const QString& PwdName, const QString& Pwd, const ByteArray& PwdKey);
void SavePWD(IniFile& ini, const QString& PwdName, const QString& Pwd, const ByteArray& PwdKey);
// The stored password, or empty when there is none (no value, or an empty one) or no key yet (an
// empty PwdKey, as while the window restores its inputs before it made its key). A value that cannot
// be read raises EPasswordError, e.g. 'The stored password of company "Teko" in /home/x/brimfold.ini
// cannot be read (AES Decrypting error: Wrong CRC).'; the file stays as it is.
QString LoadPWD(const QString& PwdName, const ByteArray& PwdKey);
QString LoadPWD(IniFile& ini, const QString& PwdName, const ByteArray& PwdKey);

// The 32 hexadecimal digits of the password-store key: $BRIMFOLD_PWD_KEY when it is set and not empty,
// otherwise the value built in. A set value that is not exactly 32 hexadecimal digits raises
// EConvertError, so that passwords are never stored under a key the user did not mean.
QString cPwdKey();
// The 16 bytes of the password-store key made from cPwdKey().
ByteArray passwordKey();
// The name a company's password is stored under: "Pwd_" + company. A company whose name the settings
// file cannot hold in a key (one with "=" or a line break) gets "PwdHex_" + the hexadecimal digits of
// its UTF-8 bytes instead, a key that no "Pwd_" + company of an older file can equal.
QString passwordName(const QString& company);
