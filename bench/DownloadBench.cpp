// Driver of the download benchmark (bench/run-bench.sh): one download with the project's
// downloader, or one checksum, so that the script can time the process as it times curl and
// md5sum.
//
//     korvane-download-bench download URL FILE [CA-FILE]
//     korvane-download-bench checksum FILE

#include "updatemanager/src/download/BackgroundDownloader.h"
#include "updatemanager/src/download/DownloadVerification.h"
#include "updatemanager/src/web/SSLContextInitializer.h"

#include <Poco/Crypto/X509Certificate.h>
#include <Poco/Net/SSLManager.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

using Korvane::UpdateManager::BackgroundDownloader;

namespace {

int Download(const std::string& url, const std::string& file, const std::string& authority)
{
    // TLS is set up only for HTTPS, as curl loads its authorities only then: a plain download is
    // timed without it.
    std::unique_ptr<Poco::Korvane::SSLContextInitializer> tls;
    if (url.rfind("https:", 0) == 0)
    {
        tls = std::make_unique<Poco::Korvane::SSLContextInitializer>();
        if (!authority.empty())
            Poco::Net::SSLManager::instance().defaultClientContext()->addCertificateAuthority(
                Poco::Crypto::X509Certificate(authority));
    }

    BackgroundDownloader downloader;
    // No checksum: the transfer is measured on its own, the checksum pass has its own line.
    downloader.StartDownload({url, file, "", 0, 0, ""}, true);
    // Polled often, so that the end of the transfer is seen at once.
    while (downloader.GetState() == BackgroundDownloader::Idle || downloader.GetState() == BackgroundDownloader::Running)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (downloader.GetState() != BackgroundDownloader::Completed)
    {
        std::cerr << "download ended in state " << downloader.GetState() << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "download" && (argc == 4 || argc == 5))
        return Download(argv[2], argv[3], argc == 5 ? argv[4] : "");
    if (mode == "checksum" && argc == 3)
    {
        const std::string checksum = Korvane::UpdateManager::ComputeFileChecksum(argv[2]);
        std::cout << checksum << "  " << argv[2] << "\n";
        return checksum.empty() ? 1 : 0;
    }
    std::cerr << "usage: korvane-download-bench download URL FILE [CA-FILE]\n"
                 "       korvane-download-bench checksum FILE\n";
    return 2;
}
