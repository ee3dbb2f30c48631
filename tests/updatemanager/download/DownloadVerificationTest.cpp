/*
 * Tests the two file helpers of download verification, then runs whole downloads through the
 * fixture's server and downloader. The parameterised test checks which end state each mix of
 * expected checksum, sent length and partial file leads to, and which lines are logged. One test
 * body runs every VerificationCase row. Fill swaps the {path}, {sum} and {SUM} markers for the
 * real file path and digest, both in the expected checksum it sets and in the log lines it looks
 * for.
 */
#include "updatemanager/src/download/DownloadVerification.h"

#include "tests/updatemanager/download/DownloadFixture.h"

#include <algorithm>
#include <cctype>

using namespace Korvane::Testing;
using namespace Korvane::UpdateManager;

namespace {

using DownloadVerificationTest = DownloadFixture;

// The same path is registered on the server and requested in every parameterised case, so the two
// must stay equal.
const std::string kFile = "/files/setup.pkg";

} // namespace

// The test suite of RFC 1321, and a million letters: many chunks and a short last one.
TEST(ComputeFileChecksum, MatchesPublishedDigests)
{
    // Each pair holds content and its expected digest in lowercase hex; the empty string's digest
    // reappears below for a folder and for the zero-byte case.
    const std::pair<std::string, const char*> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
    };
    TempFolder folder;
    for (const auto& [content, digest] : vectors)
    {
        const std::string path = folder.Write("file", content);
        // The message gives the size instead of the content, because the last content is a million
        // bytes.
        EXPECT_EQ(ComputeFileChecksum(path), digest) << content.size() << " bytes";
    }
}

TEST(ComputeFileChecksum, MissingOrUnreadablePaths)
{
    TempFolder folder;
    // A missing path gives an empty string, not a digest, so it can be told apart from an empty
    // file.
    EXPECT_EQ(ComputeFileChecksum(folder / "missing"), "");
    EXPECT_EQ(ComputeFileChecksum(folder.Path()), "d41d8cd98f00b204e9800998ecf8427e"); // exists, reads as nothing
}

TEST(GetFileSize, RegularFilesOnly)
{
    TempFolder folder;
    EXPECT_EQ(GetFileSize(folder.Write("file", std::string(12345, 'x'))), 12345);
    EXPECT_EQ(GetFileSize(folder.Write("empty", "")), 0);
    // A missing path and a folder both give 0, the same as an empty file, so a caller cannot tell
    // them apart by size alone.
    EXPECT_EQ(GetFileSize(folder / "missing"), 0);
    EXPECT_EQ(GetFileSize(folder.Path()), 0);
}

// Verification as the downloader runs it on a received file: what the size check and the checksum
// decide, and the lines they log.
struct VerificationCase
{
    const char* name;
    // Length of the content the server sends, which is also the size and digest the request
    // expects.
    std::size_t size;
    // False makes the reply go out without its length.
    bool sendLength;
    std::size_t partial;     // bytes of a correct partial file already on disk
    const char* checksum;    // "" none, "right", "upper" (the right one in capitals), or a literal
    // The end state WaitForEnd must return.
    BackgroundDownloader::DownloadState verdict;
    std::vector<std::string> lines; // logged, with {path}, {sum} and {SUM} filled in
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const VerificationCase& c, std::ostream* out)
{
    *out << c.name;
}

// Adds the case parameter to the fixture, so each case gets its own server, folder, downloader and
// log.
class VerifyDownloadTest : public DownloadFixture, public ::testing::WithParamInterface<VerificationCase>
{
protected:
    // Replaces every occurrence of each marker; with path "/t/setup.pkg", "Bad checksum for
    // {path}" becomes "Bad checksum for /t/setup.pkg".
    static std::string Fill(std::string text, const std::string& path, const std::string& sum)
    {
        std::string upper = sum;
        // Digits stay as they are and a to f become A to F, giving the capital form that {SUM}
        // stands for.
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"{path}", path}, {"{sum}", sum}, {"{SUM}", upper}})
        {
            for (std::string::size_type at; (at = text.find(key)) != std::string::npos;)
                text.replace(at, key.size(), value);
        }
        return text;
    }
};

TEST_P(VerifyDownloadTest, DecidesAndLogs)
{
    const VerificationCase& c = GetParam();
    const std::string content = Content(c.size);
    Reply reply = Reply::File(content);
    // Set before the reply is registered, since On takes the reply as it is then.
    reply.sendLength = c.sendLength;
    server.On(kFile, reply);
    // The first `partial` bytes of the right content; with 0 an empty file still exists at the
    // path.
    const std::string path = folder.Write("setup.pkg", content.substr(0, c.partial));
    const std::string sum = Md5(content);

    BackgroundDownloader::Data d = Request(kFile, "setup.pkg", content);
    // "right" becomes the lowercase digest, "upper" the capital one, and anything else, ""
    // included, is used as it stands.
    d.expectedChecksum = Fill(c.checksum == std::string("right") ? "{sum}" : c.checksum == std::string("upper") ? "{SUM}" : c.checksum, path, sum);
    downloader.StartDownload(d, true);
    EXPECT_EQ(WaitForEnd(), c.verdict);
    for (const std::string& line : c.lines)
        EXPECT_TRUE(log.HasMessage(Fill(line, path, sum))) << Fill(line, path, sum);
    EXPECT_EQ(ReadFile(path), content); // never removed, whatever the verdict
    // The computed digest is reported whenever an expected checksum was given, even a wrong one,
    // and nothing when none was.
    EXPECT_EQ(downloader.GetResultChecksum(), *c.checksum != '\0' ? sum : "");
}

// Test names come from each case's name field. The rows show that a capitalised checksum still
// completes and a missing one completes with a warning. An unknown length completes a fresh
// download but fails a resumed one on the size check. A zero-byte file completes after its size is
// logged as invalid.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyDownloadTest,
    ::testing::Values(
        VerificationCase{"RightChecksum", 20000, true, 0, "right", BackgroundDownloader::Completed,
                         {"Checksum : '{sum}'. Expected: '{sum}'"}},
        VerificationCase{"UpperCaseChecksum", 20000, true, 0, "upper", BackgroundDownloader::Completed,
                         {"Checksum : '{sum}'. Expected: '{SUM}'"}},
        VerificationCase{"WrongChecksum", 20000, true, 0, "0123456789abcdef0123456789abcdef", BackgroundDownloader::Failed,
                         {"Bad checksum for {path}"}},
        VerificationCase{"NoChecksum", 20000, true, 0, "", BackgroundDownloader::Completed,
                         {"No expected checksum for {path}. Can't verify download."}},
        VerificationCase{"UnknownLengthFresh", 20000, false, 0, "right", BackgroundDownloader::Completed,
                         {"Invalid expected size for {path} (-1)"}},
        VerificationCase{"UnknownLengthResumed", 150000, false, 100000, "right", BackgroundDownloader::Failed,
                         {"The size of {path} is 150000 while 67231 is expected"}},
        VerificationCase{"EmptyFile", 0, true, 0, "d41d8cd98f00b204e9800998ecf8427e", BackgroundDownloader::Completed,
                         {"Invalid expected size for {path} (0)"}}),
    [](const ::testing::TestParamInfo<VerificationCase>& info) { return std::string(info.param.name); });
