/*
 * Keeps a self-signed TLS key and certificate in a folder. ensureCertificate creates the folder
 * with owner-only access, sets the two paths and keeps the existing files when they parse, belong
 * together and stay valid for more than a day. Otherwise makeCertificate builds a new EC key and
 * certificate, writes each to a .tmp file and renames both into place, key first. The unique_ptr
 * aliases free every OpenSSL object and close every FILE on each return path.
 */
#include "Certificate.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Usable: both files parse and the certificate is valid for at least another day.
bool certificateUsable(const CertificateFiles& files) {
    FilePtr cf(std::fopen(files.certPath.c_str(), "rb"));
    FilePtr kf(std::fopen(files.keyPath.c_str(), "rb"));
    if (!cf || !kf)
        return false;
    CertPtr cert(PEM_read_X509(cf.get(), nullptr, nullptr, nullptr));
    KeyPtr key(PEM_read_PrivateKey(kf.get(), nullptr, nullptr, nullptr));
    if (!cert || !key || X509_check_private_key(cert.get(), key.get()) != 1)
        return false;
    // A certificate that expires within 86400 seconds counts as unusable, so it is replaced a day
    // early rather than after it lapses.
    const time_t tomorrow = time(nullptr) + 86400;
    return X509_cmp_time(X509_get0_notAfter(cert.get()), const_cast<time_t*>(&tomorrow)) > 0;
}

bool addExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Issuer and subject are both the certificate itself; the "hash" subject key identifier is
    // computed from the subject's public key, so X509_set_pubkey must come before these calls.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

bool makeCertificate(const CertificateFiles& files, std::string& error) {
    KeyPtr key(EVP_EC_gen("P-256"));
    CertPtr cert(X509_new());
    if (!key || !cert) {
        error = "cannot create a key";
        return false;
    }
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the 16-byte serial positive when read as a signed ASN.1 integer.
    serial[0] &= 0x7F;
    std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> bn(BN_bin2bn(serial, sizeof serial, nullptr));
    // Version value 2 means X.509 v3, which the extensions need; validity starts an hour back for
    // clocks slightly behind and lasts 825 days.
    X509_set_version(cert.get(), 2);
    BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get()));
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 825L * 86400);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Brimfold demo service"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), name);
    const bool extensionsOk = addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
                              addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign") &&
                              addExtension(cert.get(), NID_ext_key_usage, "serverAuth") &&
                              addExtension(cert.get(), NID_subject_key_identifier, "hash") &&
                              addExtension(cert.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
    if (!extensionsOk || X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
        error = "cannot sign the certificate";
        return false;
    }

    // The key is readable by its owner only, from the moment it exists.
    const std::string keyTmp = files.keyPath + ".tmp";
    const int fd = ::open(keyTmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    FilePtr kf(fd >= 0 ? fdopen(fd, "wb") : nullptr);
    if (!kf || PEM_write_PrivateKey(kf.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        std::fflush(kf.get()) != 0) {
        // Once fdopen succeeds, closing kf also closes fd; only a failed fdopen leaves fd for this
        // branch to close.
        if (fd >= 0 && !kf)
            ::close(fd);
        error = "cannot write " + keyTmp;
        return false;
    }
    // Closing the file here flushes and releases it before the rename puts it under its final
    // name.
    kf.reset();
    const std::string certTmp = files.certPath + ".tmp";
    FilePtr cf(std::fopen(certTmp.c_str(), "wb"));
    if (!cf || PEM_write_X509(cf.get(), cert.get()) != 1 || std::fflush(cf.get()) != 0) {
        error = "cannot write " + certTmp;
        return false;
    }
    cf.reset();
    // The key is renamed first; if the certificate rename then fails, the new key sits beside the
    // old certificate, and the next ensureCertificate call sees the mismatch in
    // X509_check_private_key and makes a new pair.
    if (std::rename(keyTmp.c_str(), files.keyPath.c_str()) != 0 ||
        std::rename(certTmp.c_str(), files.certPath.c_str()) != 0) {
        error = "cannot replace the certificate files in the folder";
        return false;
    }
    return true;
}

} // namespace

bool ensureCertificate(const std::string& folder, CertificateFiles& files, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = "cannot create " + folder + ": " + ec.message();
        return false;
    }
    ::chmod(folder.c_str(), 0700);
    files.certPath = (std::filesystem::path(folder) / "cert.pem").string();
    files.keyPath = (std::filesystem::path(folder) / "key.pem").string();
    if (certificateUsable(files))
        return true;
    return makeCertificate(files, error);
}
