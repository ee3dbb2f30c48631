#include "updatemanager/src/download/FileSink.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

using Korvane::Testing::ReadFile;
using Korvane::Testing::TempFolder;
using Korvane::UpdateManager::FileSink;

// Writing from an offset keeps what lies before it and after the written part: nothing is truncated.
TEST(FileSink, WritesFromAnOffsetWithoutTruncating)
{
    TempFolder folder;
    const std::string path = folder.Write("file", "0123456789");
    {
        FileSink sink(path);
        ASSERT_TRUE(sink.IsOpen());
        sink.seekp(3);
        sink.write("abc", 3);
        EXPECT_EQ(static_cast<int64_t>(sink.tellp()), 6);
        sink << 'd';
        EXPECT_EQ(static_cast<int64_t>(sink.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::out)), 7);
    }
    EXPECT_EQ(ReadFile(path), "012abcd789");
}

TEST(FileSink, CreatesAMissingFile)
{
    TempFolder folder;
    FileSink sink(folder / "new");
    sink.write("data", 4);
    sink.Close();
    EXPECT_TRUE(sink.good());
    EXPECT_EQ(ReadFile(folder / "new"), "data");
}

// A file that cannot be opened still gives a stream, whose writes fail.
TEST(FileSink, WritesFailWhenTheFileCannotBeOpened)
{
    TempFolder folder;
    FileSink sink(folder / "missing-folder/file");
    EXPECT_FALSE(sink.IsOpen());
    sink.write("data", 4);
    EXPECT_TRUE(sink.fail());
}
