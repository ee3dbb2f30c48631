/*
 * Gives the plain text of constants that the generated source holds enciphered. Each constant's
 * bytes sit in a generated table indexed by the Constant value and are deciphered with Rc4 keyed
 * by the build stamp. CertificateLines splits the certificate-authority text into lines once and
 * keeps them.
 */
#include "updatemanager/src/web/EncipheredConstants.h"

#include "updatemanager/src/web/Rc4.h"

#include <cstddef>
#include <sstream>

namespace Korvane::UpdateManager {

// Defined in the source file that the build generates (see EncipherConstants.cpp).
namespace Generated {
struct EncipheredBytes
{
    const unsigned char* bytes;
    std::size_t size;
};
extern const char kBuildStamp[];
extern const EncipheredBytes kConstants[];
} // namespace Generated

std::string BuildStamp()
{
    return Generated::kBuildStamp;
}

std::string Decipher(Constant constant)
{
    // The table is indexed by the enum's integer value, so the generated table must list its
    // entries in the enum's order.
    const Generated::EncipheredBytes& stored = Generated::kConstants[static_cast<int>(constant)];
    return Rc4(BuildStamp(), std::string(reinterpret_cast<const char*>(stored.bytes), stored.size));
}

const std::vector<std::string>& CertificateLines()
{
    // The function-local static is built on the first call only, so the text is deciphered and
    // split just once.
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> result;
        std::istringstream text(Decipher(Constant::CertificateAuthorities));
        std::string line;
        while (std::getline(text, line))
        {
            // Dropping a trailing "\r" makes text with CRLF endings give the same lines as text
            // with LF endings.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            result.push_back(line);
        }
        return result;
    }();
    return lines;
}

} // namespace Korvane::UpdateManager
