/*
 * Follows a GIF compressor's matching symbol by symbol: Add either lengthens the current string or
 * learns the longer one and restarts from the symbol, over an open-addressed hash table.
 */
#include "imageio/lzw_table_model.h"

#include "imageio/gif_colour_table.h"

namespace yafa::imageio {

// The first codes stand for the symbols, then the clear and end codes.
LzwTableModel::LzwTableModel(int symbols) : first_(ColorTableSize(size_t(symbols)) + 2) { Reset(); }

void LzwTableModel::Add(int symbol) {
    const int known = Find(symbol);
    if (known >= 0) {
        current_ = known;
        return;
    }
    if (current_ >= 0) {
        if (next_ >= kCodes) {
            Reset();
        } else {
            Insert(symbol, next_++);
        }
    }
    // Has to come after Reset, which sets current_ to -1.
    current_ = symbol;
}

int LzwTableModel::Lookup(int string, int symbol) const {
    // The low nine bits hold the symbol: string 3 and symbol 5 give 1541.
    const uint32_t key = uint32_t(string) << 9 | uint32_t(symbol);
    // An empty slot ends the search, and there is always one: fewer than 4095 strings share 16384
    // slots.
    for (size_t at = Hash(key);; at = (at + 1) & (kSlots - 1)) {
        if (code_[at] < 0) return -1;
        if (key_[at] == key) return code_[at];
    }
}

void LzwTableModel::Insert(int symbol, int code) {
    const uint32_t key = uint32_t(current_) << 9 | uint32_t(symbol);
    size_t at = Hash(key);
    while (code_[at] >= 0) at = (at + 1) & (kSlots - 1);
    key_[at] = key;
    code_[at] = int16_t(code);
}

void LzwTableModel::Reset() {
    code_.fill(-1);
    next_ = first_;
    current_ = -1;
}

}  // namespace yafa::imageio
