#include "tests/support/TestData.h"

#include <cstdlib>

namespace Korvane::Testing {

std::string TestDataPath(const std::string& relative)
{
    // CTest sets KORVANE_TEST_DATA; the fallback serves a test binary started by hand from the tree.
    const char* root = std::getenv("KORVANE_TEST_DATA");
    return std::string(root ? root : KORVANE_SOURCE_DIR "/tests/data") + "/" + relative;
}

} // namespace Korvane::Testing
