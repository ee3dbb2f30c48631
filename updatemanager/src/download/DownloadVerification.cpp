#include "updatemanager/src/download/DownloadVerification.h"

#include "basictools/Log.h"
#include "updatemanager/src/PathExists.h"

#include <Poco/DigestStream.h>
#include <Poco/MD5Engine.h>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>

#include <fstream>

namespace Korvane::UpdateManager {

namespace {

const char* const kCategory = "download";

// The checksum result slot of the file being verified: the single one, or the queue entry's.
// Null when the queue index has no slot (the downloader was started without a prepared queue).
std::string* ChecksumSlot(std::string& single, std::vector<std::string>& perEntry, int32_t queueIndex)
{
    if (queueIndex == -1)
        return &single;
    if (queueIndex >= 0 && static_cast<std::size_t>(queueIndex) < perEntry.size())
        return &perEntry[static_cast<std::size_t>(queueIndex)];
    return nullptr;
}

} // namespace

int64_t GetFileSize(const std::string& path)
{
    boost::system::error_code error;
    const boost::filesystem::file_status status = boost::filesystem::status(path, error);
    if (error || !boost::filesystem::is_regular_file(status))
        return 0;
    const boost::uintmax_t size = boost::filesystem::file_size(path, error);
    return error ? 0 : static_cast<int64_t>(size);
}

std::string ComputeFileChecksum(const std::string& path)
{
    if (!PathExists(path))
        return std::string();

    std::ifstream file(path, std::ios::in | std::ios::binary);
    Poco::MD5Engine engine;
    Poco::DigestOutputStream digest(engine);
    char buffer[8192];
    for (;;)
    {
        file.read(buffer, sizeof buffer);
        const std::streamsize n = file.gcount();
        if (n <= 0)
            break;
        digest.write(buffer, n);
        // The short last chunk leaves the file stream failed (end of file): that ends the loop too.
        if (file.fail() || file.bad() || digest.fail() || digest.bad())
            break;
    }
    digest.flush();
    return Poco::DigestEngine::digestToHex(engine.digest());
}

DownloadState VerifyDownload(BackgroundDownloader& downloader, const BackgroundDownloader::Data& d)
{
    DownloadState verdict = BackgroundDownloader::Completed;

    const int64_t expectedTotal = downloader.expectedTotal;
    if (expectedTotal < 1)
    {
        // Nothing announced (or an empty resource): only the checksum can tell.
        KORVANE_LOG(kCategory, LogLevel::Error, "Invalid expected size for " << d.localPath << " (" << expectedTotal << ")");
    }
    else
    {
        downloader.bytesOnDisk = GetFileSize(d.localPath);
        if (downloader.bytesOnDisk != expectedTotal)
        {
            verdict = BackgroundDownloader::Failed;
            KORVANE_LOG(kCategory, LogLevel::Error,
                        "The size of " << d.localPath << " is " << downloader.bytesOnDisk.load() << " while "
                                       << expectedTotal << " is expected");
        }
    }

    std::string* result = ChecksumSlot(downloader.resultChecksum, downloader.resultChecksums, downloader.queueIndex);
    if (result != nullptr)
        result->clear();

    if (d.expectedChecksum.empty())
    {
        KORVANE_LOG(kCategory, LogLevel::Warning, "No expected checksum for " << d.localPath << ". Can't verify download.");
        return verdict;
    }

    const std::string checksum = ComputeFileChecksum(d.localPath);
    if (result != nullptr)
        *result = checksum;
    KORVANE_LOG(kCategory, LogLevel::Debug, "Checksum : '" << checksum << "'. Expected: '" << d.expectedChecksum << "'");
    // Hexadecimal digits name the same digest in either case; a service that writes them in
    // capitals must not make every download of a good file fail.
    if (!boost::algorithm::iequals(checksum, d.expectedChecksum))
    {
        KORVANE_LOG(kCategory, LogLevel::Error, "Bad checksum for " << d.localPath);
        verdict = BackgroundDownloader::Failed;
    }
    return verdict;
}

} // namespace Korvane::UpdateManager
