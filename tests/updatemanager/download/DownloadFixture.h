#pragma once

#include "tests/support/LogRecorder.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestHttpServer.h"
#include "updatemanager/src/download/BackgroundDownloader.h"

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>

namespace Korvane::Testing {

// Bytes that differ from position to position, so that a chunk written at the wrong offset shows.
inline std::string Content(std::size_t size, unsigned seed = 1)
{
    std::mt19937 random(seed);
    std::string content(size, '\0');
    for (char& c : content)
        c = static_cast<char>(random() & 0xff);
    return content;
}

inline std::string Md5(const std::string& content)
{
    Poco::MD5Engine engine;
    engine.update(content);
    return Poco::DigestEngine::digestToHex(engine.digest());
}

// A downloader, the server it fetches from and a folder for its files, with logging switched on.
class DownloadFixture : public ::testing::Test
{
protected:
    using Downloader = UpdateManager::BackgroundDownloader;

    void SetUp() override { EnableLogging({"download", "web"}); }

    // A request for `path` on the server, written to `name` in the folder.
    Downloader::Data Request(const std::string& path, const std::string& name, const std::string& content,
                             int64_t alreadyOnDisk = 0, std::string componentId = {}) const
    {
        return Downloader::Data{server.Url(path), folder / name, Md5(content), static_cast<int64_t>(content.size()),
                                alreadyOnDisk, std::move(componentId)};
    }

    // Waits until the task has reached an end state, which it returns.
    Downloader::DownloadState WaitForEnd(std::chrono::seconds deadline = std::chrono::seconds(30)) const
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end)
        {
            const Downloader::DownloadState state = downloader.GetState();
            if (state != Downloader::Idle && state != Downloader::Running)
                return state;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "the download did not end in time";
        return downloader.GetState();
    }

    // Waits until the running task has written at least `bytes`, checking what the owner may read
    // meanwhile.
    void WaitForBytes(int64_t bytes) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (downloader.GetBytesOnDisk() < bytes && std::chrono::steady_clock::now() < end)
        {
            EXPECT_LE(downloader.GetProgress(), 1.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GE(downloader.GetBytesOnDisk(), bytes) << "not reached within 30 s";
        ASSERT_EQ(downloader.GetState(), Downloader::Running);
    }

    // The Range header of each request for `path`, "" for a request without one.
    std::vector<std::string> Ranges(const std::string& path) const
    {
        std::vector<std::string> ranges;
        for (const ReceivedRequest& request : server.RequestsFor(path))
            ranges.push_back(request.Header("Range").value_or(""));
        return ranges;
    }

    LogRecorder log;
    TempFolder folder;
    TestHttpServer server;
    Downloader downloader; // destroyed first: its task ends before the server goes
};

} // namespace Korvane::Testing
