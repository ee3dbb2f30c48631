#pragma once

#include <string>

namespace Korvane::Testing {

// A fresh folder under the system's temporary folder, removed with everything in it on destruction.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path; }
    // Path of `name` inside the folder.
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    // Writes `content` to `name` (folders created as needed) and returns its path.
    std::string Write(const std::string& name, const std::string& content) const;

private:
    std::string path;
};

// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

} // namespace Korvane::Testing
