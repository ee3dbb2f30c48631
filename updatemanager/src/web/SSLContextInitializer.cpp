/*
 * Sets up the process-wide client TLS configuration of Poco's SSLManager. SetUp first installs an
 * empty-passphrase handler and a rejecting certificate handler, then registers a private-key
 * factory whose name marks setup as done. Next it writes the program's certificate authorities to
 * a temporary file in the first candidate folder that accepts one, and builds a verifying context
 * from it. If every folder fails, it builds the context with the system authorities only. Each
 * failure is logged under a deciphered message.
 */
#include "updatemanager/src/web/SSLContextInitializer.h"

#include "basictools/Log.h"
#include "basictools/Resources.h"
#include "updatemanager/src/web/EncipheredConstants.h"

#include <Poco/DateTimeFormatter.h>
#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/PrivateKeyFactory.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/VerificationErrorArgs.h>
#include <Poco/TemporaryFile.h>
#include <Poco/Timestamp.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace Poco::Korvane {

using ::Korvane::UpdateManager::Constant;
using ::Korvane::UpdateManager::Decipher;

namespace {

const char* const kCategory = "init";
const char* const kCipherList = "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH";
const char* const kDateFormat = "%w, %d %b %Y %H:%M:%S %Z";

void LogError(const std::string& text)
{
    KORVANE_LOG(kCategory, LogLevel::Error, text);
}

// A client context that verifies the server against the system's authorities and, when
// `authoritiesFile` is not empty, the ones in that file.
Poco::Net::Context::Ptr MakeContext(const std::string& authoritiesFile)
{
    // The arguments are: client use, no key or certificate file, relaxed verification to depth 9,
    // and the system's default authorities loaded (true).
    return new Poco::Net::Context(Poco::Net::Context::CLIENT_USE, "", "", authoritiesFile,
                                  Poco::Net::Context::VERIFY_RELAXED, 9, true, kCipherList);
}

// Text of the error being handled, for the context-creation log line.
std::string CurrentErrorText()
{
    try
    {
        // A bare rethrow needs an exception in flight, so this may only be called from inside a
        // catch block.
        throw;
    }
    catch (const Poco::Exception& e)
    {
        return e.displayText();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    catch (...)
    {
        return "unknown exception";
    }
}

} // namespace

void WriteCertificateAuthorities(const std::string& path)
{
    // O_EXCL fails on any existing name and O_NOFOLLOW refuses a link. Mode 0600 limits access to
    // the owner.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error(Decipher(Constant::InitFileOpenError) + path);
    std::string text;
    for (const std::string& line : ::Korvane::UpdateManager::CertificateLines())
        text += line + "\n";
    std::size_t written = 0;
    while (written < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        // A write cut short by a signal is retried. A short positive write continues from
        // `written`.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // errno is read before close, which could overwrite it.
            const std::string reason = std::strerror(errno);
            ::close(fd);
            throw std::runtime_error(reason + ": " + path);
        }
        written += static_cast<std::size_t>(n);
    }
    // A failing close is reported as an error, because the file contents are not known to be
    // complete.
    if (::close(fd) != 0)
        throw std::runtime_error(std::string(std::strerror(errno)) + ": " + path);
}

MyEmptyPassphraseHandler::MyEmptyPassphraseHandler(bool onServerSide)
    : Poco::Net::PrivateKeyPassphraseHandler(onServerSide)
{
}

MyEmptyPassphraseHandler::~MyEmptyPassphraseHandler() = default;

void MyEmptyPassphraseHandler::onPrivateKeyRequested(const void*, std::string& privateKey)
{
    // Any passphrase is answered with an empty string.
    privateKey.clear();
}

MyRejectCertificateHandler::MyRejectCertificateHandler(bool handleErrorsOnServerSide)
    : Poco::Net::InvalidCertificateHandler(handleErrorsOnServerSide)
{
}

MyRejectCertificateHandler::~MyRejectCertificateHandler() = default;

void MyRejectCertificateHandler::onInvalidCertificate(const void*, Poco::Net::VerificationErrorArgs& errorCert)
{
    const std::string category = Decipher(Constant::CertificateCategory);
    std::vector<std::string> labels;
    const std::string all = Decipher(Constant::CertificateLabels);
    std::string::size_type start = 0;
    // The deciphered label text is split at each '|'. A text without '|' gives one label.
    for (std::string::size_type bar; (bar = all.find('|', start)) != std::string::npos; start = bar + 1)
        labels.push_back(all.substr(start, bar - start));
    labels.push_back(all.substr(start));
    // Padding or cutting to exactly 9 keeps labels[0] to labels[8] valid below, whatever the piece
    // count.
    labels.resize(9);

    const Poco::Net::X509Certificate& certificate = errorCert.certificate();
    const std::string validFrom = Poco::DateTimeFormatter::format(certificate.validFrom(), kDateFormat);
    const std::string validUntil = Poco::DateTimeFormatter::format(certificate.expiresOn(), kDateFormat);
    const std::string now = Poco::DateTimeFormatter::format(Poco::Timestamp(), kDateFormat);
    KORVANE_LOG(category, LogLevel::Error,
                labels[0] << errorCert.errorMessage() << labels[1] << errorCert.errorNumber() << labels[2]
                          << errorCert.errorDepth() << labels[3] << certificate.issuerName() << labels[4]
                          << certificate.subjectName() << labels[5] << certificate.commonName() << labels[6]
                          << validFrom << labels[7] << validUntil << labels[8] << now);
    // The error is never ignored, so the TLS handshake fails.
    errorCert.setIgnoreError(false);
}

const char* const SSLContextInitializer::FactoryName = "MyEmptyPassphraseHandler";

SSLContextInitializer::SSLContextInitializer()
{
    try
    {
        // The constructor catches everything, so constructing the initializer never throws.
        SetUp();
    }
    catch (...)
    {
        LogError(Decipher(Constant::InitContextErrorPrefix) + CurrentErrorText());
    }
}

SSLContextInitializer::~SSLContextInitializer() = default;

void SSLContextInitializer::SetUp()
{
    Poco::Net::SSLManager& manager = Poco::Net::SSLManager::instance();
    // The factory is registered only after the handlers are installed. Its presence makes each
    // later construction a no-op.
    if (manager.privateKeyFactoryMgr().hasFactory(FactoryName))
        return;
    KORVANE_LOG(kCategory, LogLevel::Debug, Decipher(Constant::InitSetupStart));

    Poco::SharedPtr<Poco::Net::PrivateKeyPassphraseHandler> passphraseHandler = new MyEmptyPassphraseHandler(false);
    Poco::SharedPtr<Poco::Net::InvalidCertificateHandler> certificateHandler = new MyRejectCertificateHandler(false);
    // This installs the handlers with no context yet; the loop or the fallback supplies one.
    manager.initializeClient(passphraseHandler, certificateHandler, nullptr);
    // The factory is registered before any folder is tried, so even a fallback setup counts as
    // done.
    manager.privateKeyFactoryMgr().setFactory(FactoryName,
                                              new Poco::Net::PrivateKeyFactoryImpl<MyEmptyPassphraseHandler>());

    // The candidates are tried in order: the empty name (TemporaryFile's default temporary
    // folder), the resources folder, then the home folder when it can be found.
    std::vector<std::string> folders{std::string(), ::Korvane::Resources::GetInstance().GetResourcesFolder()};
    std::string home;
    if (::Korvane::GetSpecialFolder(::Korvane::HomeFolder, home))
        folders.push_back(home);

    for (const std::string& folder : folders)
    {
        // The file is removed when `file` leaves scope. By then the context has already read the
        // authorities from it.
        Poco::TemporaryFile file(folder);
        KORVANE_LOG(kCategory, LogLevel::Debug, Decipher(Constant::InitAttemptStart));
        try
        {
            WriteCertificateAuthorities(file.path());
        }
        catch (const std::exception& e)
        {
            LogError(Decipher(Constant::InitFileErrorPrefix) + e.what());
            // When the authorities cannot be written, the next folder is tried.
            continue;
        }
        catch (...)
        {
            LogError(Decipher(Constant::InitFileUnknownError));
            continue;
        }
        try
        {
            // When the context cannot be built from the file, the next folder is tried too.
            manager.initializeClient(passphraseHandler, certificateHandler, MakeContext(file.path()));
        }
        catch (...)
        {
            LogError(Decipher(Constant::InitContextErrorPrefix) + CurrentErrorText());
            continue;
        }
        KORVANE_LOG(kCategory, LogLevel::Info, Decipher(Constant::InitSuccess));
        return;
    }

    // No folder took the file: trust the system's authorities alone rather than leave the choice
    // to the TLS library, so that servers are verified in every case.
    LogError(Decipher(Constant::InitFallback));
    // If this throws, the constructor's catch logs it.
    manager.initializeClient(passphraseHandler, certificateHandler, MakeContext(std::string()));
}

} // namespace Poco::Korvane
