// The string table of a GIF compressor, as far as the choice of optional
// pixels needs it: which strings it holds, not the codes it writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace yafa::imageio {

class LzwTableModel {
public:
    // symbols: the pixel values the image uses, numbered from 0.
    explicit LzwTableModel(int symbols);

    // Extends the string being matched by symbol when the table holds the
    // result; else the compressor ends the string there and learns the longer one.
    void Add(int symbol);
    // Whether Add(symbol) would go on matching rather than end a string
    // (always at the start, where nothing is matched yet).
    bool ContinuesMatch(int symbol) const { return current_ < 0 || Find(symbol) >= 0; }
    // The string matched after Add(symbol): the longer one when the table
    // holds it, else symbol alone.
    int MatchAfter(int symbol) const {
        const int known = Find(symbol);
        return known >= 0 ? known : symbol;
    }
    // Whether the table holds string followed by symbol.
    bool Holds(int string, int symbol) const { return Lookup(string, symbol) >= 0; }

private:
    static constexpr int kCodes = 4095;  // giflib starts again at this code
    static constexpr size_t kSlots = 16384;

    static size_t Hash(uint32_t key) { return (key * 2654435761u) >> 18; }
    int Find(int symbol) const { return current_ < 0 ? symbol : Lookup(current_, symbol); }
    int Lookup(int string, int symbol) const;
    void Insert(int symbol, int code);
    void Reset();

    int first_;
    int next_ = 0;
    int current_ = -1;
    std::array<uint32_t, kSlots> key_{};
    std::array<int16_t, kSlots> code_{};
};

}  // namespace yafa::imageio
