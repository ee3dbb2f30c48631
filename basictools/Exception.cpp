/*
 * Builds the exception text once, message then "(file:line)", and hands it out through what().
 */
#include "basictools/Exception.h"

namespace Korvane {

CException::CException(const std::string& message, const char* file, int line)
    : text(message + "(" + file + ":" + std::to_string(line) + ")")
{
}

const char* CException::what() const noexcept
{
    return text.c_str();
}

} // namespace Korvane
