/*
 * Implements the unbuffered file stream. Its buffer passes each write straight to the descriptor
 * with write() and keeps the file position in a counter that writes and seeks update, so asking
 * for the current position costs no system call.
 */
#include "updatemanager/src/download/FileSink.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Korvane::UpdateManager {

// The base gets no buffer because the member buffer is built only after the base. It is attached
// here once the file is open, and attaching it clears the stream state.
FileSink::FileSink(const std::string& path) : std::ostream(nullptr)
{
    buffer.descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    rdbuf(&buffer);
}

FileSink::~FileSink()
{
    Close();
}

void FileSink::Close()
{
    // The descriptor is set to -1 so that a second Close, or the destructor after Close, does
    // nothing.
    if (buffer.descriptor >= 0)
        ::close(buffer.descriptor);
    buffer.descriptor = -1;
}

FileSink::Buffer::int_type FileSink::Buffer::overflow(int_type c)
{
    // No put area is ever set, so each single character comes through here. An end-of-file marker
    // is reported as success and nothing is written.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

std::streamsize FileSink::Buffer::xsputn(const char* data, std::streamsize n)
{
    std::streamsize written = 0;
    // Partial writes are continued and an interrupted call is retried. An error or a zero-byte
    // write stops the loop and returns a short count, which fails the stream.
    while (written < n && descriptor >= 0)
    {
        const ssize_t result = ::write(descriptor, data + written, static_cast<size_t>(n - written));
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            break;
        written += result;
        position += result;
    }
    return written;
}

FileSink::Buffer::pos_type FileSink::Buffer::seekoff(off_type offset, std::ios_base::seekdir way, std::ios_base::openmode)
{
    if (descriptor < 0)
        return pos_type(off_type(-1));
    // tellp asks exactly this and gets the counter without a system call.
    if (way == std::ios_base::cur && offset == 0)
        return pos_type(position);
    const int whence = way == std::ios_base::beg ? SEEK_SET : way == std::ios_base::cur ? SEEK_CUR : SEEK_END;
    const off_t result = ::lseek(descriptor, static_cast<off_t>(offset), whence);
    if (result < 0)
        return pos_type(off_type(-1));
    // Other seeks go to the system and bring the counter back in step.
    position = result;
    return pos_type(position);
}

FileSink::Buffer::pos_type FileSink::Buffer::seekpos(pos_type target, std::ios_base::openmode which)
{
    return seekoff(off_type(target), std::ios_base::beg, which);
}

} // namespace Korvane::UpdateManager
