#pragma once

#include <string>

namespace Korvane::Testing {

// Path of a fixture file under tests/data.
std::string TestDataPath(const std::string& relative);

} // namespace Korvane::Testing
