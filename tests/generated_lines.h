// Lines glued from pieces that match, nearly match and straddle the 16-
// and 64-byte windows the scans work in, for checking a fast scan against
// its rule written out the plain way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Lines glued from random pieces, the same ones every run.
inline std::vector<std::string> Lines(const std::vector<std::string> &pieces, size_t count, size_t maxPieces)
{
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    std::vector<std::string> lines;
    for (size_t i = 0; i < count; i++) {
        std::string line;
        size_t n = next(static_cast<uint32_t>(maxPieces + 1));
        for (size_t k = 0; k < n; k++)
            line += pieces[next(static_cast<uint32_t>(pieces.size()))];
        lines.push_back(line);
    }
    return lines;
}
