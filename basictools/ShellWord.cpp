/*
 * Wraps a value in double quotes, backslash-escaping the four characters the shell still
 * interprets inside them.
 */
#include "basictools/ShellWord.h"

namespace Korvane {

std::string ShellWord(const std::string& value)
{
    std::string word = "\"";
    for (char c : value)
    {
        if (c == '"' || c == '\\' || c == '$' || c == '`')
            word += '\\';
        word += c;
    }
    word += '"';
    return word;
}

} // namespace Korvane
