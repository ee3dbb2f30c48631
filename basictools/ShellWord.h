#pragma once

#include <string>

namespace Korvane {

// A value made safe to put into a shell command line: enclosed in double quotes, with a backslash
// before every double quote, backslash, dollar sign and backquote inside it.
std::string ShellWord(const std::string& value);

} // namespace Korvane
