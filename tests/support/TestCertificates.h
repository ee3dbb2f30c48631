#pragma once

#include <string>

namespace Korvane::Testing {

// Certificates for HTTPS tests, made once per process in a temporary folder: a test certificate
// authority, a server certificate it signed for 127.0.0.1 and localhost, and a self-signed server
// certificate for the same names that no authority vouches for. All files are PEM.
struct TestCertificates
{
    std::string authorityCertificate;
    std::string serverKey;
    std::string serverCertificate;
    std::string selfSignedKey;
    std::string selfSignedCertificate;

    static const TestCertificates& Get();
};

} // namespace Korvane::Testing
