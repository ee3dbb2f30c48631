#include "updatemanager/src/download/BackgroundDownloader.h"

#include "updatemanager/src/download/DownloadVerification.h"
#include "tests/updatemanager/download/DownloadFixture.h"

#include <boost/filesystem/operations.hpp>

using namespace Korvane::Testing;
using Korvane::UpdateManager::BackgroundDownloader;

namespace {

using BackgroundDownloaderTest = DownloadFixture;

const std::string kFile = "/files/setup.pkg";

} // namespace

// A partial file of 100000 bytes is resumed 32768 bytes before its end: the overlap is fetched
// again and overwrites whatever the broken write left there.
TEST_F(BackgroundDownloaderTest, ResumesAPartialFileWithTheOverlapFetchedAgain)
{
    const std::string content = Content(150000);
    Reply reply = Reply::File(content);
    reply.stallBeforeHead = true; // holds the task before its first progress update
    server.On(kFile, reply);
    std::string partial = content.substr(0, 100000);
    std::fill(partial.begin() + 70000, partial.end(), 'x'); // a tail not to be trusted
    const std::string path = folder.Write("setup.pkg", partial);

    downloader.StartDownload(Request(kFile, "setup.pkg", content, 0), true);
    EXPECT_DOUBLE_EQ(downloader.GetProgress(), 100000.0 / 150000.0); // the caller's count is replaced by the file's
    ASSERT_TRUE(server.WaitForRequests(kFile, 1));
    server.ReleaseStalls();

    EXPECT_EQ(WaitForEnd(), BackgroundDownloader::Completed);
    EXPECT_EQ(Ranges(kFile), std::vector<std::string>{"bytes=67232-"});
    EXPECT_EQ(ReadFile(path), content);
    EXPECT_DOUBLE_EQ(downloader.GetProgress(), 1.0);
    EXPECT_EQ(downloader.GetBytesOnDisk(), 150000);
    EXPECT_EQ(downloader.GetExpectedTotal(), 150000);
    EXPECT_EQ(downloader.GetResultChecksum(), Md5(content));
    EXPECT_EQ(downloader.GetResultExtension(), ".pkg");
    EXPECT_EQ(downloader.GetQueueIndex(), -1);
    EXPECT_TRUE(log.HasMessage("HttpDownload Start " + server.Url(kFile) + " -> \"" + path +
                               "\" (expected size: 150000, checksum: " + Md5(content)));
    EXPECT_TRUE(log.HasMessage("Download complete (\"" + path + "\")"));
}

// A file that is not what the caller believes is deleted and fetched whole; a partial file within
// the overlap is rewritten from its start without a range.
TEST_F(BackgroundDownloaderTest, StartsOverWhenThePartialFileCannotBeResumed)
{
    const std::string content = Content(30000);
    server.On(kFile, Reply::File(content));

    // Queue entries keep the caller's count: 50000 believed, 40000 there. Deleted, not
    // overwritten, or its last 10000 bytes would stay.
    const std::string stale = folder.Write("stale.pkg", Content(40000, 2));
    downloader.StartDownloadQueue({Request(kFile, "stale.pkg", content, 50000)});
    EXPECT_EQ(WaitForEnd(), BackgroundDownloader::Completed);
    EXPECT_EQ(ReadFile(stale), content);

    const std::string small = folder.Write("small.pkg", Content(20000, 3));
    downloader.StartDownload(Request(kFile, "small.pkg", content, 20000), true);
    EXPECT_EQ(WaitForEnd(), BackgroundDownloader::Completed);
    EXPECT_EQ(ReadFile(small), content);

    EXPECT_EQ(Ranges(kFile), (std::vector<std::string>{"", ""}));
}

// Whether a failed request can be resumed: a connection failure always can; an unusable answer
// only with more than the overlap on disk.
struct FailureCase
{
    const char* name;
    bool refused;
    std::size_t partial;
    const char* range;
    BackgroundDownloader::DownloadState state;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class RequestFailureTest : public DownloadFixture, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(RequestFailureTest, EndsInterruptedOrFailed)
{
    const FailureCase& c = GetParam();
    const std::string content = Content(150000);
    std::string url = server.Url(kFile);
    if (c.refused)
        url = "http://127.0.0.1:1" + kFile; // a port nobody listens on, unlike a freed one another test may take
    else
    {
        server.On(kFile, Reply::Status(404, "not here"));
    }
    const std::string path = c.partial == 0 ? folder / "setup.pkg" : folder.Write("setup.pkg", content.substr(0, c.partial));

    BackgroundDownloader::Data d = Request(kFile, "setup.pkg", content);
    d.url = url;
    downloader.StartDownload(d, true);
    EXPECT_EQ(WaitForEnd(), c.state);
    if (!c.refused)
    {
        EXPECT_EQ(Ranges(kFile), std::vector<std::string>{c.range});
    }
    EXPECT_EQ(Korvane::UpdateManager::GetFileSize(path), static_cast<int64_t>(c.partial)); // kept as it was
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestFailureTest,
    ::testing::Values(FailureCase{"RefusedFresh", true, 0, "", BackgroundDownloader::Interrupted},
                      FailureCase{"RefusedResume", true, 100000, "", BackgroundDownloader::Interrupted},
                      FailureCase{"NotFoundFresh", false, 0, "", BackgroundDownloader::Failed},
                      FailureCase{"NotFoundResumeLarge", false, 100000, "bytes=67232-", BackgroundDownloader::Interrupted},
                      FailureCase{"NotFoundResumeSmall", false, 40000, "bytes=7232-", BackgroundDownloader::Failed}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A server that answers a range request with the whole file: the body replaces the kept bytes
// instead of landing after the range start, where the size would still add up.
TEST_F(BackgroundDownloaderTest, ServerIgnoringTheRangeGetsTheWholeFileWrittenFromItsStart)
{
    for (const bool withChecksum : {true, false})
    {
        const std::string content = Content(150000);
        server.On(kFile, Reply::Status(200, content));
        const std::string path = folder.Write("setup.pkg", content.substr(0, 100000) + std::string(20000, 'x'));

        BackgroundDownloader::Data request = Request(kFile, "setup.pkg", content);
        if (!withChecksum)
            request.expectedChecksum.clear();
        downloader.StartDownload(request, true);
        EXPECT_EQ(WaitForEnd(), BackgroundDownloader::Completed) << withChecksum;
        EXPECT_EQ(ReadFile(path), content) << withChecksum;
        EXPECT_EQ(downloader.GetExpectedTotal(), 150000);
        EXPECT_EQ(downloader.GetBytesOnDisk(), 150000);
    }
    EXPECT_EQ(Ranges(kFile), (std::vector<std::string>{"bytes=87232-", "bytes=87232-"}));
    EXPECT_TRUE(log.HasMessage("Range bytes=87232- ignored by the server of " + kFile + ": the whole resource follows"));
}

// A body that breaks off is kept and resumed by the next start.
TEST_F(BackgroundDownloaderTest, BrokenBodyIsKeptAndResumed)
{
    const std::string content = Content(150000);
    Reply broken = Reply::File(content);
    broken.closeAfter = 50000;
    server.On(kFile, broken);
    const std::string path = folder / "setup.pkg";

    downloader.StartDownload(Request(kFile, "setup.pkg", content), true);
    EXPECT_EQ(WaitForEnd(), BackgroundDownloader::Interrupted);
    EXPECT_EQ(Korvane::UpdateManager::GetFileSize(path), 50000);
    EXPECT_EQ(downloader.GetBytesOnDisk(), 50000);

    server.On(kFile, Reply::File(content));
    downloader.StartDownload(Request(kFile, "setup.pkg", content), true);
    EXPECT_EQ(WaitForEnd(), BackgroundDownloader::Completed);
    EXPECT_EQ(Ranges(kFile), (std::vector<std::string>{"", "bytes=17232-"}));
    EXPECT_EQ(ReadFile(path), content);
}

// A body of unknown length ends with its connection; one that fills its last chunk exactly ends
// on a read that delivers nothing, and is complete all the same.
TEST_F(BackgroundDownloaderTest, BodyOfUnknownLengthEndingOnAChunkBoundaryIsComplete)
{
    const std::string content = Content(4 * 8192);
    Reply reply = Reply::Status(200, content);
    reply.sendLength = false;
    server.On(kFile, reply);

    downloader.StartDownload(Request(kFile, "setup.pkg", content), true);
    EXPECT_EQ(WaitForEnd(), BackgroundDownloader::Completed);
    EXPECT_EQ(ReadFile(folder / "setup.pkg"), content);
}

// The task is polled while it runs (as the owner does) and stopped between two chunks; the partial
// file stays.
TEST_F(BackgroundDownloaderTest, StopEndsTheTransferBetweenChunksAndKeepsTheFile)
{
    const std::string content = Content(4 << 20);
    Reply slow = Reply::File(content);
    slow.dripBytes = 4096; // 20 seconds for the whole body: never done within the test
    server.On(kFile, slow);

    downloader.StartDownload(Request(kFile, "setup.pkg", content), true);
    ASSERT_NO_FATAL_FAILURE(WaitForBytes(3 * 8192));

    downloader.Stop(true);
    EXPECT_EQ(downloader.GetState(), BackgroundDownloader::Stopped);
    const int64_t kept = Korvane::UpdateManager::GetFileSize(folder / "setup.pkg");
    EXPECT_EQ(kept, downloader.GetBytesOnDisk());
    EXPECT_GE(kept, 3 * 8192);
    EXPECT_LT(kept, static_cast<int64_t>(content.size()));
    EXPECT_EQ(ReadFile(folder / "setup.pkg"), content.substr(0, static_cast<std::size_t>(kept)));
}

// The queue stops at its first failing entry; what came before keeps its results.
TEST_F(BackgroundDownloaderTest, QueueStopsAtTheEntryThatFails)
{
    const std::string a = Content(40000, 1), b = Content(50000, 2), c = Content(60000, 3);
    server.On("/a.zip", Reply::File(a));
    server.On("/b.pkg", Reply::File(b));
    server.On("/c.pkg", Reply::File(c));
    BackgroundDownloader::Data bad = Request("/b.pkg", "b.pkg", b, 0, "b");
    bad.expectedChecksum = Md5(a);

    downloader.StartDownloadQueue({Request("/a.zip", "a.zip", a, 0, "a"), bad, Request("/c.pkg", "c.pkg", c, 0, "c")});
    EXPECT_EQ(downloader.GetQueueTotal(), 150000);
    EXPECT_EQ(WaitForEnd(), BackgroundDownloader::Failed);
    EXPECT_EQ(downloader.GetQueueIndex(), 1);
    EXPECT_EQ(downloader.GetResultChecksums(), (std::vector<std::string>{Md5(a), Md5(b), ""}));
    EXPECT_EQ(downloader.GetResultExtensions(), (std::vector<std::string>{".zip", ".pkg", ""}));
    EXPECT_TRUE(server.RequestsFor("/c.pkg").empty());
    EXPECT_FALSE(boost::filesystem::exists(folder / "c.pkg"));
}

// Skipped components are left out of the next queue only; a queue with nothing left is complete.
TEST_F(BackgroundDownloaderTest, SkippedComponentsAreLeftOutOfTheNextQueue)
{
    const std::string a = Content(40000, 1), b = Content(50000, 2);
    server.On("/a.pkg", Reply::File(a));
    server.On("/b.pkg", Reply::File(b));
    const std::vector<BackgroundDownloader::Data> list{Request("/a.pkg", "a.pkg", a, 0, "a"),
                                                       Request("/b.pkg", "b.pkg", b, 0, "b")};

    downloader.AddSkippedId("a");
    downloader.StartDownloadQueue(list);
    ASSERT_EQ(downloader.GetQueue().size(), 1u);
    EXPECT_EQ(downloader.GetQueue()[0].componentId, "b");
    EXPECT_EQ(downloader.GetQueueTotal(), 50000);
    EXPECT_EQ(WaitForEnd(), BackgroundDownloader::Completed);
    EXPECT_EQ(downloader.GetQueueIndex(), -1);
    EXPECT_TRUE(server.RequestsFor("/a.pkg").empty());
    EXPECT_EQ(ReadFile(folder / "b.pkg"), b);

    // The skipped list was emptied by that start: "a" comes back.
    downloader.StartDownloadQueue(list);
    EXPECT_EQ(downloader.GetQueue().size(), 2u);
    EXPECT_EQ(WaitForEnd(), BackgroundDownloader::Completed);
    EXPECT_EQ(ReadFile(folder / "a.pkg"), a);

    // Everything obtained elsewhere: nothing to fetch, nothing missing.
    downloader.AddSkippedId("a");
    downloader.AddSkippedId("b");
    downloader.StartDownloadQueue(list);
    EXPECT_TRUE(downloader.GetQueue().empty());
    EXPECT_EQ(WaitForEnd(), BackgroundDownloader::Completed);
    EXPECT_EQ(downloader.GetQueueIndex(), -1);
    EXPECT_EQ(server.RequestsFor("/a.pkg").size() + server.RequestsFor("/b.pkg").size(), 3u);
}

// FTP is not fetched: the downloader stays Idle and touches nothing.
TEST_F(BackgroundDownloaderTest, FtpUrlIsIgnored)
{
    downloader.StartDownload({"FTP://127.0.0.1/setup.pkg", folder / "setup.pkg", "", 1000, 0, ""}, true);
    downloader.Stop(true);
    EXPECT_EQ(downloader.GetState(), BackgroundDownloader::Idle);
    EXPECT_FALSE(boost::filesystem::exists(folder / "setup.pkg"));
    EXPECT_TRUE(server.Requests().empty());
}

// A URL without a scheme is fetched over plain HTTP; a password in it never reaches the log.
TEST_F(BackgroundDownloaderTest, UrlWithoutSchemeIsFetchedOverHttpAndPasswordsAreNotLogged)
{
    const std::string content = Content(1000);
    server.On(kFile, Reply::File(content));

    for (const std::string& url : {server.HostAndPort(kFile), "user:s3cret@" + server.HostAndPort(kFile)})
    {
        boost::filesystem::remove(folder / "setup.pkg");
        downloader.StartDownload({url, folder / "setup.pkg", Md5(content), 1000, 0, ""}, true);
        EXPECT_EQ(WaitForEnd(), BackgroundDownloader::Completed) << url;
        EXPECT_EQ(ReadFile(folder / "setup.pkg"), content);
    }
    EXPECT_EQ(server.RequestsFor(kFile).size(), 2u);
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

// A local file that is in the way (a folder) ends the start with an error, not an exception.
TEST_F(BackgroundDownloaderTest, FolderInPlaceOfTheFileFails)
{
    server.On(kFile, Reply::File(Content(1000)));
    boost::filesystem::create_directories(folder / "setup.pkg");

    downloader.StartDownload(Request(kFile, "setup.pkg", Content(1000)), true);
    EXPECT_EQ(WaitForEnd(), BackgroundDownloader::Failed);
    EXPECT_TRUE(log.HasMessageStartingWith("Error while reading file size for" + folder / "setup.pkg" + " : "));
    EXPECT_TRUE(server.Requests().empty());
}

// A new queue handed over while the previous one runs replaces it only once the running task has
// stopped: the task never reads a queue that is being rewritten.
TEST_F(BackgroundDownloaderTest, NewQueueWaitsForTheRunningOne)
{
    const std::string slowContent = Content(4 << 20, 1), a = Content(40000, 2);
    Reply slow = Reply::File(slowContent);
    slow.dripBytes = 4096;
    server.On("/slow.pkg", slow);
    server.On("/a.pkg", Reply::File(a));

    downloader.StartDownloadQueue({Request("/slow.pkg", "slow.pkg", slowContent, 0, "slow")});
    ASSERT_NO_FATAL_FAILURE(WaitForBytes(8192));

    downloader.StartDownloadQueue({Request("/a.pkg", "a.pkg", a, 0, "a")});
    EXPECT_EQ(WaitForEnd(), BackgroundDownloader::Completed);
    EXPECT_EQ(downloader.GetResultChecksums(), std::vector<std::string>{Md5(a)});
    EXPECT_EQ(ReadFile(folder / "a.pkg"), a);
    EXPECT_LT(Korvane::UpdateManager::GetFileSize(folder / "slow.pkg"), static_cast<int64_t>(slowContent.size()));
}
