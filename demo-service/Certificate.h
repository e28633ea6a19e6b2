#pragma once

#include <string>

// The demo service's own TLS identity: an EC P-256 key and a self-signed certificate for
// "localhost", 127.0.0.1 and ::1. Kept as key.pem (mode 0600) and cert.pem in a folder, made on the
// first start and again when the certificate has expired or cannot be read.
struct CertificateFiles {
    std::string certPath;
    std::string keyPath;
};

// Returns false with a message in error when the folder or the files cannot be made.
bool ensureCertificate(const std::string& folder, CertificateFiles& files, std::string& error);
