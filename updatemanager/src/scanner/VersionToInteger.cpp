/*
 * Turns a version text into one integer, so that two versions compare with plain integer order.
 */
#include "updatemanager/src/scanner/VersionToInteger.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>

#include <vector>

namespace Korvane::UpdateManager {

uint64_t VersionToInteger(const std::string& version)
{
    std::vector<std::string> parts;
    boost::split(parts, version, boost::is_any_of("."));
    if (parts.size() < 2)
        return 0;

    uint64_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
    {
        const uint64_t component = i < parts.size() ? boost::lexical_cast<uint16_t>(parts[i]) : 0;
        // Each component takes the next 16 bits. For example, "3.10.1" gives 3<<48 | 10<<32 |
        // 1<<16, with the missing fourth component set to 0.
        value = (value << 16) | component;
    }
    return value;
}

} // namespace Korvane::UpdateManager
