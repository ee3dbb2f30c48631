#pragma once

#include "updatemanager/src/download/BackgroundDownloader.h"

#include <cstdint>
#include <string>

namespace Korvane::UpdateManager {

// Size in bytes of the regular file at `path`; 0 when it is missing, not a regular file, or
// cannot be looked at. Never throws.
int64_t GetFileSize(const std::string& path);

// MD5 of the file's content as 32 lower-case hexadecimal digits; empty when the path does not
// exist. An existing file that cannot be read gives the digest of no bytes. Never throws a
// file-system error.
std::string ComputeFileChecksum(const std::string& path);

// Checks the file of `d`, just received by `downloader`, against the expected total of the last
// response and `d.expectedChecksum`: Completed or Failed. Records the measured size in the
// downloader's bytes on disk and the computed checksum as the file's result checksum. The file is
// left on disk whatever the verdict.
DownloadState VerifyDownload(BackgroundDownloader& downloader, const BackgroundDownloader::Data& d);

} // namespace Korvane::UpdateManager
