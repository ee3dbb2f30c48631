#include "updatemanager/src/download/BackgroundDownloader.h"

#include "basictools/Log.h"
#include "basictools/Timing.h"
#include "updatemanager/src/download/DownloadVerification.h"
#include "updatemanager/src/download/FileSink.h"
#include "updatemanager/src/PathExists.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <exception>

namespace Korvane::UpdateManager {

namespace {

const char* const kCategory = "download";

// part / whole, kept within 0 to 1 whatever count the caller believed.
double Fraction(int64_t part, int64_t whole)
{
    return std::clamp(static_cast<double>(part) / static_cast<double>(whole), 0.0, 1.0);
}

} // namespace

BackgroundDownloader::BackgroundDownloader() = default;

BackgroundDownloader::~BackgroundDownloader()
{
    keepRunning = false;
    if (task.valid())
        task.wait();
}

void BackgroundDownloader::WaitForTask()
{
    if (task.valid())
        task.get();
}

void BackgroundDownloader::StartDownload(const Data& d, bool single)
{
    keepRunning = false;
    WaitForTask();
    skippedIds.clear();
    if (single)
        queueIndex = -1;

    Data c = d;
    if (PathExists(c.localPath))
    {
        try
        {
            c.alreadyOnDisk = static_cast<int64_t>(boost::filesystem::file_size(c.localPath));
        }
        catch (const std::exception& e)
        {
            KORVANE_LOG(kCategory, LogLevel::Error, "Error while reading file size for" << c.localPath << " : " << e.what());
        }
    }

    state = Idle;
    progress = c.expectedSize < 1 ? 0.0 : Fraction(c.alreadyOnDisk, c.expectedSize);
    keepRunning = true;

    if (boost::istarts_with(c.url, "ftp"))
    {
        // Only HTTP(S) is fetched. The state stays Idle, which the owner reads as "nothing under
        // way"; the line below is the only trace of the skip.
        KORVANE_LOG(kCategory, LogLevel::Warning, "Not downloading " << HttpClient::RedactUrl(c.url) << ": FTP is not supported");
        task = std::async(std::launch::async, [] {});
        return;
    }
    task = std::async(std::launch::async, [this, single, c] { RunTask(single, c); });
}

void BackgroundDownloader::StartDownloadQueue(const std::vector<Data>& list)
{
    if (list.empty())
        return;

    // The running task reads the queue and writes the per-entry results: it must have ended
    // before they are replaced.
    keepRunning = false;
    WaitForTask();

    queue.clear();
    resultChecksums.assign(list.size(), std::string());
    resultExtensions.assign(list.size(), std::string());
    queueTotal = 0;
    for (const Data& entry : list)
    {
        if (std::find(skippedIds.begin(), skippedIds.end(), entry.componentId) != skippedIds.end())
            continue;
        queue.push_back(entry);
        queueTotal += entry.expectedSize;
    }
    queueIndex = 0;
    StartDownload(list.front(), false);
}

void BackgroundDownloader::Stop(bool wait)
{
    keepRunning = false;
    if (wait && task.valid())
        task.wait();
    skippedIds.clear();
}

void BackgroundDownloader::AddSkippedId(const std::string& id)
{
    skippedIds.push_back(id);
}

void BackgroundDownloader::RunTask(bool single, Data c)
{
    if (single)
    {
        HttpDownload(c);
        return;
    }
    if (queue.empty() && queueIndex != -1)
    {
        // Every entry was left out because it is obtained through another product: nothing is
        // missing, so the queue is complete. Staying Idle would leave the owner waiting forever.
        queueIndex = -1;
        progress = 1.0;
        state = Completed;
        return;
    }
    while (queueIndex >= 0 && static_cast<std::size_t>(queueIndex) < queue.size() &&
           (state == Idle || state == Running))
        HttpDownload(queue[static_cast<std::size_t>(queueIndex)]);
}

void BackgroundDownloader::FailOrInterrupt()
{
    // A partial file no longer than the overlap is fetched whole next time anyway: nothing to resume.
    state = bytesOnDisk <= ResumeOverlap ? Failed : Interrupted;
}

void BackgroundDownloader::SetResultExtension(const std::string& extension)
{
    const int32_t index = queueIndex;
    if (index == -1)
        resultExtension = extension;
    else if (index >= 0 && static_cast<std::size_t>(index) < resultExtensions.size())
        resultExtensions[static_cast<std::size_t>(index)] = extension;
}

void BackgroundDownloader::HttpDownload(const Data& d)
{
    const boost::filesystem::path localPath(d.localPath);
    KORVANE_LOG(kCategory, LogLevel::Info,
                "HttpDownload Start " << HttpClient::RedactUrl(d.url) << " -> " << localPath
                                      << " (expected size: " << d.expectedSize << ", checksum: " << d.expectedChecksum);
    // The count left by the previous file says nothing about this one.
    bytesOnDisk = 0;
    try
    {
        state = Running;

        // Resume only when the file is what the caller believes it is, and then re-fetch its
        // last bytes rather than trust the end of a file whose writing broke off.
        int64_t rangeStart = d.alreadyOnDisk;
        const int64_t onDisk = PathExists(d.localPath) ? static_cast<int64_t>(boost::filesystem::file_size(localPath)) : 0;
        if (rangeStart != onDisk)
        {
            boost::filesystem::remove(localPath);
            rangeStart = 0;
        }
        else if (rangeStart > ResumeOverlap)
        {
            rangeStart -= ResumeOverlap;
        }
        else if (rangeStart > 0)
        {
            rangeStart = 0;
        }
        progress = d.expectedSize > 0 && d.alreadyOnDisk >= 0 ? Fraction(d.alreadyOnDisk, d.expectedSize) : 0.0;
        bytesOnDisk = rangeStart;

        // Created when missing, never truncated: the bytes before the range start are kept.
        FileSink file(d.localPath);
        file.seekp(rangeStart);
        {
            CTiming timing("Download " + d.localPath, LogLevel::Notice, true);
            client.SetRangeStart(rangeStart);
            // The client reads a URL without a scheme as plain HTTP, and throws for one it cannot parse.
            client.Request(d.url, {});
            if (client.GetRangeStart() != rangeStart)
            {
                // The server sent the whole file instead of the range: it replaces what was kept.
                boost::filesystem::resize_file(localPath, 0);
                file.seekp(0);
                bytesOnDisk = 0;
            }
            expectedTotal = client.GetExpectedTotal();
            if (client.IsOk())
            {
                SetResultExtension(client.GetFileExtension());
                progress = client.GetProgress();
                TransferBody(file);
            }
            else if (client.GetStatus() == HttpConnectionFailed)
            {
                state = Interrupted;
            }
            else
            {
                FailOrInterrupt();
            }
        }
        file.Close();

        if (state != Running)
            return;
        KORVANE_LOG(kCategory, LogLevel::Info, "Download complete (" << localPath << ")");

        if (VerifyDownload(*this, d) != Completed)
        {
            state = Failed;
            return;
        }
        const int32_t index = queueIndex;
        if (index == -1)
        {
            state = Completed;
        }
        else if (static_cast<std::size_t>(index) + 1 < queue.size())
        {
            queueIndex = index + 1; // the task goes on with the next entry, still Running
        }
        else
        {
            queueIndex = -1;
            state = Completed;
        }
    }
    catch (const std::exception& e)
    {
        KORVANE_LOG(kCategory, LogLevel::Error,
                    "Error while downloading " << HttpClient::RedactUrl(d.url) << " to " << d.localPath << " : " << e.what());
        FailOrInterrupt();
    }
}

void BackgroundDownloader::TransferBody(std::ostream& file)
{
    while (client.HasMoreData())
    {
        if (client.ReadChunk(file) == 0)
        {
            // A read that delivers nothing has met the end of the body. Whether that end is where
            // the body should end (a body of unknown length ends with its connection) is for the
            // client to say; the loop condition asks it.
            if (client.HasMoreData())
            {
                state = Interrupted;
                return;
            }
            break;
        }
        progress = client.GetProgress();
        bytesOnDisk = client.GetBytesWritten();
        if (!keepRunning.exchange(true))
        {
            state = Stopped;
            return;
        }
    }
    switch (client.GetStatus())
    {
    case HttpComplete:
        break; // received whole: verification decides
    case HttpInterrupted:
        state = Interrupted;
        break;
    default:
        FailOrInterrupt();
        break;
    }
}

} // namespace Korvane::UpdateManager
