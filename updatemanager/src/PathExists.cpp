/*
 * Asks for the status with an error code, not exceptions. status follows symbolic links, so a link
 * to nothing counts as absent.
 */
#include "updatemanager/src/PathExists.h"

#include <boost/filesystem/operations.hpp>

namespace Korvane::UpdateManager {

bool PathExists(const std::string& path)
{
    boost::system::error_code error;
    const boost::filesystem::file_type type = boost::filesystem::status(path, error).type();
    return type != boost::filesystem::file_not_found && type != boost::filesystem::status_error;
}

} // namespace Korvane::UpdateManager
