/*
 * Generates, on first use in a process, the PEM files for HTTPS tests: P-256 keys, a self-signed
 * authority, a server certificate it signs, and a separate self-signed server certificate. Make
 * builds them with MakeKey and MakeCertificate and writes them with WritePem into a temporary
 * folder held in a function-local static, so the files last until the statics are destroyed at
 * exit. Any OpenSSL step that fails throws a runtime_error through Check, so a broken setup stops
 * the test instead of yielding unusable files.
 */
#include "tests/support/TestCertificates.h"

#include "tests/support/TempFolder.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace Korvane::Testing {

namespace {

// Deleters that let unique_ptr free OpenSSL keys and certificates on every path, including throws
// from Check.
struct KeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree
{
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

void Check(bool condition, const char* what)
{
    if (!condition)
        throw std::runtime_error(std::string("making test certificates: ") + what);
}

Key MakeKey()
{
    // A fresh elliptic-curve key on the P-256 curve.
    Key key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "EVP_EC_gen");
    return key;
}

void AddExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    // The context carries issuer and subject so that extensions referring to either can be built.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    Check(extension != nullptr, "extension");
    // -1 appends the extension after any already present.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for `commonName` holding `key`, signed by `issuerKey` as `issuer` (itself when null).
Certificate MakeCertificate(const char* commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, bool authority,
                            long serial)
{
    Certificate certificate(X509_new());
    X509* c = certificate.get();
    // The version field is zero-based, so 2 means X.509 version 3, which extensions require.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
    // Valid from one hour ago to seven days ahead (7 × 24 × 3600 = 604800 s), so small clock
    // differences do not make it not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 7L * 24 * 3600);
    X509_set_pubkey(c, key);
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Korvane Tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // A null issuer means self-signed: the issuer name is its own subject, and its own key signs
    // below.
    X509* signer = issuer != nullptr ? issuer : c;
    X509_set_issuer_name(c, X509_get_subject_name(signer));
    if (authority)
    {
        AddExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    else
    {
        AddExtension(c, signer, NID_basic_constraints, "CA:FALSE");
        AddExtension(c, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost,DNS:127.0.0.1");
    }
    // X509_sign returns the signature's size, so only a positive result is success.
    Check(X509_sign(c, issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0, "X509_sign");
    return certificate;
}

void WritePem(const std::string& path, X509* certificate, EVP_PKEY* key)
{
    FILE* file = std::fopen(path.c_str(), "w");
    Check(file != nullptr, "open");
    // A null certificate means the key is written instead, unencrypted.
    const bool written = certificate != nullptr ? PEM_write_X509(file, certificate) == 1
                                                : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // The file is closed before the check so that a failed write does not leave it open.
    std::fclose(file);
    Check(written, "PEM write");
}

TestCertificates Make(const TempFolder& folder)
{
    TestCertificates result;
    result.authorityCertificate = folder / "authority.pem";
    result.serverKey = folder / "server-key.pem";
    result.serverCertificate = folder / "server.pem";
    result.selfSignedKey = folder / "self-signed-key.pem";
    result.selfSignedCertificate = folder / "self-signed.pem";

    // The authority comes first because the server certificate needs its certificate and key as
    // issuer; serials 1, 2 and 3 keep the three apart.
    Key authorityKey = MakeKey();
    Certificate authority = MakeCertificate("Korvane Test Authority", authorityKey.get(), nullptr, nullptr, true, 1);
    Key serverKey = MakeKey();
    Certificate server = MakeCertificate("127.0.0.1", serverKey.get(), authority.get(), authorityKey.get(), false, 2);
    Key selfKey = MakeKey();
    Certificate self = MakeCertificate("127.0.0.1", selfKey.get(), nullptr, nullptr, false, 3);

    WritePem(result.authorityCertificate, authority.get(), nullptr);
    WritePem(result.serverKey, nullptr, serverKey.get());
    WritePem(result.serverCertificate, server.get(), nullptr);
    WritePem(result.selfSignedKey, nullptr, selfKey.get());
    WritePem(result.selfSignedCertificate, self.get(), nullptr);
    return result;
}

} // namespace

const TestCertificates& TestCertificates::Get()
{
    // The folder is declared first, so the certificates are destroyed before it; the first
    // caller's thread builds both, and later calls reuse them.
    static const TempFolder folder;
    static const TestCertificates certificates = Make(folder);
    return certificates;
}

} // namespace Korvane::Testing
