/*
 * Runs RC4 over `data` with `key` and returns a buffer of the same length: a 256-byte state is
 * permuted by the key, then each byte is combined by exclusive-or with the next keystream byte.
 */
#include "updatemanager/src/web/Rc4.h"

#include <array>
#include <cstdint>
#include <utility>

namespace Korvane::UpdateManager {

std::string Rc4(const std::string& key, const std::string& data)
{
    std::array<uint8_t, 256> state;
    for (int i = 0; i < 256; ++i)
        state[i] = static_cast<uint8_t>(i);
    // When the key is empty, the key step is skipped and the state stays in identity order. This
    // also avoids a modulo by a size of zero.
    if (!key.empty())
    {
        uint8_t j = 0;
        for (int i = 0; i < 256; ++i)
        {
            // The uint8_t casts wrap every sum at 256. For example, j 250 plus state 10 plus key
            // byte 0 gives 4.
            j = static_cast<uint8_t>(j + state[i] + static_cast<uint8_t>(key[i % key.size()]));
            std::swap(state[i], state[j]);
        }
    }
    std::string out(data);
    uint8_t i = 0;
    uint8_t j = 0;
    for (char& c : out)
    {
        i = static_cast<uint8_t>(i + 1);
        j = static_cast<uint8_t>(j + state[i]);
        std::swap(state[i], state[j]);
        c = static_cast<char>(static_cast<uint8_t>(c) ^ state[static_cast<uint8_t>(state[i] + state[j])]);
    }
    return out;
}

} // namespace Korvane::UpdateManager
