#pragma once

#include <string>

namespace Korvane::UpdateManager {

// RC4 keystream combined by exclusive-or with `data`: the same call enciphers and deciphers.
// It only keeps a few constants from reading as plain text in the program file; it protects no
// secret (the key, the build stamp, is in the program too). OpenSSL 3 keeps RC4 in its legacy
// provider only, which a default installation does not load, hence this short routine.
std::string Rc4(const std::string& key, const std::string& data);

} // namespace Korvane::UpdateManager
