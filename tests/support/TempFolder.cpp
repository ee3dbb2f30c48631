/*
 * Creates a uniquely named folder under the system temporary directory, writes files into it with
 * parent folders created, and removes it with its contents on destruction; ReadFile returns a
 * whole file's bytes.
 */
#include "tests/support/TempFolder.h"

#include <boost/filesystem.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Korvane::Testing {

TempFolder::TempFolder()
{
    // Each % is replaced by a random hex digit, so concurrent tests get different folders.
    const auto folder = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("korvane-test-%%%%-%%%%-%%%%");
    boost::filesystem::create_directories(folder);
    path = folder.string();
}

TempFolder::~TempFolder()
{
    // Errors are ignored so that the destructor never throws.
    boost::system::error_code ignored;
    boost::filesystem::remove_all(path, ignored);
}

std::string TempFolder::Write(const std::string& name, const std::string& content) const
{
    const boost::filesystem::path file = boost::filesystem::path(path) / name;
    boost::filesystem::create_directories(file.parent_path());
    std::ofstream out(file.string(), std::ios::binary | std::ios::trunc);
    out << content;
    // Failure to open or write throws rather than returning a path to an incomplete file.
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
    return file.string();
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace Korvane::Testing
