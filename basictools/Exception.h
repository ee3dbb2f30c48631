#pragma once

#include <exception>
#include <string>

namespace Korvane {

// The basic tools' exception: its text says what went wrong and where it was raised,
// as message + "(" + file + ":" + line + ")".
class CException : public std::exception
{
public:
    CException(const std::string& message, const char* file, int line);
    ~CException() override = default;

    const char* what() const noexcept override;

private:
    std::string text;
};

} // namespace Korvane

// Throws a Korvane::CException that names this source file and line.
#define KORVANE_THROW(message) throw ::Korvane::CException((message), __FILE__, __LINE__)
