#pragma once

#include <cstdint>
#include <string>

namespace Korvane::UpdateManager {

// Packs up to four dot-separated 16-bit components, most significant first, into one integer:
// "1.2" and "1.2.0.0" both give 2^48 + 2^33. Fewer than two parts give 0 (no usable version).
// Throws boost::bad_lexical_cast when a component it uses is not a 16-bit number; parts after the
// fourth are ignored unchecked. Every ordering of two versions goes through this.
uint64_t VersionToInteger(const std::string& version);

} // namespace Korvane::UpdateManager
