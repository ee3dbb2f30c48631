#pragma once

#include "updatemanager/src/web/HttpClient.h"

#include <atomic>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

namespace Korvane::UpdateManager {

// Fetches installer files over HTTP(S) on a thread of its own while the owner keeps running and
// polls it: one file (single mode) or a list of files one after the other (queue mode, for the
// component files of a product).
//
// A partial file is resumed with a byte range that re-fetches its last 32768 bytes, and is kept
// when a transfer breaks. A complete file is checked for size and checksum (VerifyDownload) before
// the downloader reports Completed. A stop request takes effect at the next chunk boundary.
//
// Threads: the owner calls every operation from one thread. The state, progress, queue index and
// byte counters may be read at any time; the result checksums and extensions only once the state
// has left Running. Every start, Stop(true) and the destructor first wait for the running task.
class BackgroundDownloader
{
public:
    // One download request.
    struct Data
    {
        std::string url;              // address of the file
        std::string localPath;        // file to write
        std::string expectedChecksum; // MD5 the file must have, lower-case hex; empty: not checked
        int64_t expectedSize = 0;     // size announced by the description (first progress value, logs)
        int64_t alreadyOnDisk = 0;    // bytes of this file the caller believes are on disk already
        std::string componentId;      // release identifier of a component; empty for an installer
    };

    enum DownloadState : int32_t
    {
        Idle = 0,        // nothing running; also what an ignored ("ftp") URL leaves
        Running = 1,     // a transfer or its verification is under way
        Interrupted = 2, // the transfer broke; the partial file is kept and can be resumed
        Stopped = 3,     // the owner asked the downloader to stop; the partial file is kept
        Completed = 4,   // every requested file was received and passed verification
        Failed = 5,      // verification failed, or the transfer failed with too little on disk to resume
    };

    BackgroundDownloader();
    // Asks a running task to stop and waits until it has ended.
    ~BackgroundDownloader();
    BackgroundDownloader(const BackgroundDownloader&) = delete;
    BackgroundDownloader& operator=(const BackgroundDownloader&) = delete;

    // Starts downloading `d` (single true), or the queue prepared by StartDownloadQueue (single
    // false; `d` then only gives the first progress value and the "ftp" test). Waits for a previous
    // task first and rethrows what it ended with; returns once the new task has been launched.
    void StartDownload(const Data& d, bool single);

    // Queues the entries whose component identifier is not in the skipped list and starts them.
    // An empty list changes nothing.
    void StartDownloadQueue(const std::vector<Data>& list);

    // Asks the running task to stop at its next chunk; with `wait`, returns once it has ended.
    // Empties the skipped identifiers.
    void Stop(bool wait);

    // Leaves the component with this identifier out of the next queue (it is obtained elsewhere).
    void AddSkippedId(const std::string& id);

    DownloadState GetState() const { return state; }
    double GetProgress() const { return progress; }
    int32_t GetQueueIndex() const { return queueIndex; }
    const std::vector<Data>& GetQueue() const { return queue; }
    int64_t GetQueueTotal() const { return queueTotal; }
    int64_t GetBytesOnDisk() const { return bytesOnDisk; }
    int64_t GetExpectedTotal() const { return expectedTotal; }
    const std::string& GetResultChecksum() const { return resultChecksum; }
    const std::vector<std::string>& GetResultChecksums() const { return resultChecksums; }
    const std::string& GetResultExtension() const { return resultExtension; }
    const std::vector<std::string>& GetResultExtensions() const { return resultExtensions; }

    // The last bytes of a partial file that a resume fetches again. A partial file of no more than
    // this is not worth resuming: it is fetched from its start, and a transfer that fails with no
    // more than this on disk is Failed rather than Interrupted.
    static constexpr int64_t ResumeOverlap = 32768;

private:
    friend DownloadState VerifyDownload(BackgroundDownloader& downloader, const Data& d);

    void WaitForTask();
    void RunTask(bool single, Data c);
    void HttpDownload(const Data& d);
    void TransferBody(std::ostream& file);
    void SetResultExtension(const std::string& extension);
    void FailOrInterrupt();

    std::future<void> task;
    std::atomic<bool> keepRunning{false};
    std::atomic<double> progress{0.0};
    std::atomic<DownloadState> state{Idle};
    HttpClient client;
    std::atomic<int64_t> bytesOnDisk{0};
    std::atomic<int64_t> expectedTotal{0};
    std::string resultChecksum;
    std::vector<std::string> resultChecksums;
    std::string resultExtension;
    std::vector<std::string> resultExtensions;
    std::vector<Data> queue;
    std::atomic<int32_t> queueIndex{-1};
    int64_t queueTotal = 0;
    std::vector<std::string> skippedIds;
};

using DownloadState = BackgroundDownloader::DownloadState;

} // namespace Korvane::UpdateManager
