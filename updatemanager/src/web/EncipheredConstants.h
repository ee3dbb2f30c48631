#pragma once

// Constants the program holds enciphered, so that they do not show as plain text in its file.
//
// Their plain values are settings of the build (CMake cache variables, see CMakeLists.txt); the
// build enciphers them with RC4 keyed by the build stamp that it also compiles in, and these
// functions decipher them at run time.

#include <string>
#include <vector>

namespace Korvane::UpdateManager {

enum class Constant : int
{
    CertificateAuthorities = 0, // PEM text of the certificate authorities the service needs
    InitSetupStart = 1,         // "init" debug: the TLS set-up starts
    InitAttemptStart = 2,       // "init" debug: an attempt to write the certificate file starts
    InitFileOpenError = 3,      // text of the error raised when the file cannot be opened (+ path)
    InitFileErrorPrefix = 4,    // "init" error prefix of a failed write (+ error text)
    InitFileUnknownError = 5,   // "init" error: a failed write with no error text
    InitContextErrorPrefix = 6, // "init" error prefix of a failed context creation (+ error text)
    InitSuccess = 7,            // "init" info: the client context is installed
    InitFallback = 8,           // "init" error: no attempt succeeded, system authorities only
    CertificateCategory = 9,    // log category of the rejected-certificate line
    CertificateLabels = 10,     // the nine labels of that line, separated by "|"
    AffinityHeaderName = 11,    // name of the request header field that carries the affinity
    DefaultServerHost = 12,     // resources server used when none is given
    Count = 13,                 // number of constants, not a constant
};

// The 19-character stamp "Mmm dd yyyyhh:mm:ss" of this build: the key of the cipher.
std::string BuildStamp();

// The plain text of `constant`.
std::string Decipher(Constant constant);

// The certificate-authority text, one string per line; deciphered on first use and kept.
const std::vector<std::string>& CertificateLines();

} // namespace Korvane::UpdateManager
