#pragma once

#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>

namespace Korvane::UpdateManager {

// An output stream straight into a file: every write goes to the file at once (no buffering), and
// the current position is known without asking the system.
//
// Why not std::fstream: std::filebuf (and POCO's file stream) answers "where am I" with an lseek
// system call. The HTTP client asks after every 8192-byte chunk to learn how much is on disk,
// which added a fourth system call to the three a chunk needs and cost several percent of the
// download throughput on a local link. Here the position is a counter.
//
// The file is opened for reading and writing and never truncated; it is created when missing.
// When it cannot be opened the stream still exists and every write fails.
class FileSink : public std::ostream
{
public:
    explicit FileSink(const std::string& path);
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    bool IsOpen() const { return buffer.descriptor >= 0; }
    void Close();

private:
    struct Buffer : std::streambuf
    {
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* data, std::streamsize n) override;
        pos_type seekoff(off_type offset, std::ios_base::seekdir way, std::ios_base::openmode which) override;
        pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

        int descriptor = -1;
        int64_t position = 0;
    };

    Buffer buffer;
};

} // namespace Korvane::UpdateManager
