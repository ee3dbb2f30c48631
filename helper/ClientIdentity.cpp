/*
 * Decides whether a connecting process may use the helper. IsAllowedClient resolves the process's
 * /proc/<pid>/exe link and compares the target with the canonicalised configured path. It then
 * hashes the file through that same link with FileSha256 and compares the result with the
 * configured lower-case SHA-256.
 */
#include "helper/ClientIdentity.h"

#include <openssl/evp.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <memory>
#include <unistd.h>

namespace Korvane::Helper {

std::string FileSha256(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::string();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::string();
    char buffer[65536];
    // The read that hits end of file fails but still leaves gcount() at the size of the partial
    // last chunk, which is hashed too; the following read yields 0 and ends the loop.
    while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0)
        EVP_DigestUpdate(context.get(), buffer, static_cast<size_t>(in.gcount()));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return std::string();
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i)
    {
        // The high nibble comes first, so byte 0x3a becomes "3a".
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0xf];
    }
    return text;
}

bool IsAllowedClient(pid_t pid, const HelperConfiguration& configuration, std::string& description,
                     std::string& problem)
{
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    boost::system::error_code error;
    const std::string executable = boost::filesystem::read_symlink(link, error).string();
    // The description is built before any check, so every refusal can name the process.
    description = "pid " + std::to_string(pid) + " (" + (error ? std::string("unknown executable") : executable) + ")";
    if (!configuration.IsComplete())
    {
        problem = "no allowed client is configured";
        return false;
    }
    if (error)
    {
        problem = "its executable cannot be found";
        return false;
    }
    // Canonicalising the configured path resolves symbolic links and "..", so it can equal the
    // link target read above.
    const std::string allowed = boost::filesystem::weakly_canonical(configuration.allowedClientPath, error).string();
    if (executable != allowed)
    {
        problem = "it is not " + configuration.allowedClientPath;
        return false;
    }
    // Hashing through the link reads the running image, not whatever file now sits at the path.
    if (FileSha256(link) != configuration.allowedClientHash)
    {
        problem = "its executable's content does not match";
        return false;
    }
    return true;
}

} // namespace Korvane::Helper
