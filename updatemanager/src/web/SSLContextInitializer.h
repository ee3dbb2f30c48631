#pragma once

// The TLS client set-up of the process: which authorities to trust, how strictly to verify,
// and what to do with a certificate that fails verification. Only the update manager's web layer
// includes this header; nothing above it sees the TLS library.

#include <Poco/Crypto/OpenSSLInitializer.h>
#include <Poco/Net/InvalidCertificateHandler.h>
#include <Poco/Net/PrivateKeyPassphraseHandler.h>

#include <string>

namespace Poco::Korvane {

// Gives an empty passphrase for any private key: this client uses no key of its own.
class MyEmptyPassphraseHandler : public Poco::Net::PrivateKeyPassphraseHandler
{
public:
    explicit MyEmptyPassphraseHandler(bool onServerSide);
    ~MyEmptyPassphraseHandler() override;

    void onPrivateKeyRequested(const void* sender, std::string& privateKey) override;
};

// Logs a certificate that failed verification, with its names and dates, and rejects it.
class MyRejectCertificateHandler : public Poco::Net::InvalidCertificateHandler
{
public:
    explicit MyRejectCertificateHandler(bool handleErrorsOnServerSide);
    ~MyRejectCertificateHandler() override;

    void onInvalidCertificate(const void* sender, Poco::Net::VerificationErrorArgs& errorCert) override;
};

// Writes the program's certificate authorities to a new file at `path`. The name sits in a shared
// temporary folder where another local user could have put a file or a link beforehand, so the
// file is created only when nothing is there, never through a link, readable by its owner only.
// Throws std::runtime_error when it cannot.
void WriteCertificateAuthorities(const std::string& path);

// Sets up the TLS library's default client context once per process: the program's own
// certificate authorities plus the system's, the server's certificate verified, and the two
// handlers above. Never throws: every failure is logged.
//
// The authorities are handed to OpenSSL through a temporary file. When no candidate folder takes
// that file, the context is still installed with the system's authorities only, so that HTTPS
// keeps verifying servers; it never falls back to accepting any certificate.
class SSLContextInitializer : public Poco::Crypto::OpenSSLInitializer
{
public:
    SSLContextInitializer();
    virtual ~SSLContextInitializer();

    // Name under which the private-key factory is registered; its presence means "done".
    static const char* const FactoryName;

private:
    static void SetUp();
};

} // namespace Poco::Korvane
