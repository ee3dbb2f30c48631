#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace Korvane::Testing {

// Sends standard output (std::cout) into a string while it lives.
class OutputCapture
{
public:
    OutputCapture() : previous(std::cout.rdbuf(captured.rdbuf())) {}
    ~OutputCapture() { std::cout.rdbuf(previous); }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    std::string Text() const { return captured.str(); }

private:
    std::ostringstream captured;
    std::streambuf* previous;
};

} // namespace Korvane::Testing
