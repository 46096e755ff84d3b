/*
 * Checks a YAFA file from the outside in and collects a line for each mismatch. LayoutDepartures
 * walks the chunks up to the BODY, taking the frame count from INFO and the frame ends from PROF,
 * then cuts the BODY into frames and passes those tagged XPKF or S404 to their own readers. All of
 * them share one Reading, which holds the file and the list, and they work with offsets into the
 * whole file. A reader gives up when a bad field leaves it unable to go on; otherwise it notes the
 * departure and continues.
 */
#include "support/layout_reader.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "support/reference_unpack.h"
#include "unpack/rake_codes.h"

namespace yafa::test {
namespace {

// Room behind each chunk's output that a decoder may write into.
constexpr size_t kOutputMargin = 16384;

// Reads n bytes, at most 4, most significant first: 01 2C gives 300. The caller must have checked
// that they lie inside b.
uint32_t BE(std::span<const uint8_t> b, size_t at, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | b[at + i];
    return v;
}

// False when fewer than four bytes remain, so it may be asked at the very end of the file.
bool TagAt(std::span<const uint8_t> b, size_t at, const char* tag) {
    return at + 4 <= b.size() && std::memcmp(b.data() + at, tag, 4) == 0;
}

class Reading {
public:
    explicit Reading(std::span<const uint8_t> bytes) : file(bytes) {}
    void Depart(size_t at, const std::string& what) { departures.push_back("offset " + std::to_string(at) + ": " + what); }

    std::span<const uint8_t> file;
    std::vector<std::string> departures;
};

// The stream's bits as a RAKE decoder takes them: the top 32 - W0 bits of
// the word at S, then whole words.
class RakeStream {
public:
    // With skip 5, stream bits 0 to 26 are the first 27 bits at start, and bit 27 is the top bit
    // of the next word, 32 bits in; the first word's low 5 bits are passed over. With skip 32 that
    // whole word is.
    RakeStream(std::span<const uint8_t> data, size_t start, unsigned skip) : data_(data), start_(start), skip_(skip) {}

    // The data's bit that stream bit k is, counted from the chunk's first bit.
    size_t Where(size_t k) const { return 8 * start_ + (k < 32 - skip_ ? k : skip_ + k); }
    // Must hold before Bit(k) is called, which indexes the data unchecked.
    bool Inside(size_t k) const { return Where(k) < 8 * data_.size(); }
    unsigned Bit(size_t k) const { return data_[Where(k) / 8] >> (7 - Where(k) % 8) & 1; }

private:
    std::span<const uint8_t> data_;
    size_t start_;
    unsigned skip_;
};

// Maps each code, spelt in '0' and '1', to its match length. Built once, on first use;
// ReadRakeChunk asks only whether a code exists, as lengths do not affect how many bits are taken.
const std::map<std::string, unsigned>& LengthCodes() {
    static const std::map<std::string, unsigned> codes = [] {
        std::map<std::string, unsigned> m;
        for (unsigned i = 0; i < rake::kLengthCount; ++i) m[rake::kLengthCodes[i]] = rake::kMinLength + i;
        return m;
    }();
    return codes;
}

// Walks the chunk's tokens to the stream's last bit; the 32 bits after it,
// which the window holds once the last token is taken, must lie inside the
// chunk's data (its packed length) and be zero.
void ReadRakeChunk(Reading& r, size_t at, size_t packedLength) {
    const auto data = r.file.subspan(at, packedLength);
    if (packedLength < 4) return r.Depart(at, "RAKE chunk of " + std::to_string(packedLength) + " bytes");
    const unsigned skip = BE(data, 0, 2);
    const size_t byteEnd = BE(data, 2, 2);
    // Tokens begin at byte 4, so byteEnd must leave room for at least one. A skip above 32 would
    // wrap the unsigned 32 - skip in RakeStream.
    if (skip > 32 || byteEnd <= 4 || byteEnd > packedLength) return r.Depart(at, "RAKE chunk header out of range");
    // The bit stream starts at the next even offset: a byteEnd of 7 puts it at 8.
    const RakeStream stream(data, (byteEnd + 1) & ~size_t{1}, skip);
    size_t k = 0;
    auto take = [&](unsigned& bit) {
        if (!stream.Inside(k)) return false;
        bit = stream.Bit(k++);
        return true;
    };
    // Each token accounts for one byte before byteEnd. Its first stream bit is 0 when nothing more
    // follows in the stream, or 1 when a length code and an offset code do.
    for (size_t token = 4; token < byteEnd; ++token) {
        unsigned bit = 0;
        if (!take(bit)) return r.Depart(at, "RAKE stream runs past its chunk's data");
        if (bit == 0) continue;
        std::string code;
        // Grows the code bit by bit and stops at the first one in the table, which relies on no
        // code being the start of another. The size limit ends the search on bits that match none.
        while (LengthCodes().count(code) == 0) {
            if (code.size() > rake::kMaxCodeBits || !take(bit)) return r.Depart(at, "RAKE length code runs past its chunk");
            code.push_back(bit ? '1' : '0');
        }
        // An offset code is 0 alone, 10 with 3 more bits or 11 with 6 more: 1, 5 or 8 bits in all.
        // The values are dropped, since only the position in the stream matters here.
        if (!take(bit)) return r.Depart(at, "RAKE offset code runs past its chunk");
        if (bit == 1) {
            if (!take(bit)) return r.Depart(at, "RAKE offset code runs past its chunk");
            for (unsigned i = bit == 0 ? 3 : 6; i > 0; --i) {
                unsigned more = 0;
                if (!take(more)) return r.Depart(at, "RAKE offset code runs past its chunk");
            }
        }
    }
    for (size_t i = 0; i < 32; ++i) {
        if (!stream.Inside(k + i)) return r.Depart(at, "RAKE decoder's window reads past its chunk's data");
        if (stream.Bit(k + i) != 0) return r.Depart(at, "RAKE look-ahead bits are not zero");
    }
}

// An XPKF frame of size bytes: the header's length and unpacked length, each
// chunk inside the frame, and an end chunk of a whole header that ends it.
void ReadXpkf(Reading& r, size_t at, size_t size) {
    const auto f = r.file.subspan(at, size);
    if (size < 36) return r.Depart(at, "XPKF frame shorter than its header");
    // The length field leaves out the tag and itself: a 100-byte frame must say 92.
    if (BE(f, 4, 4) != size - 8) {
        r.Depart(at + 4, "XPKF length " + std::to_string(BE(f, 4, 4)) + ", the frame holds " + std::to_string(size - 8));
    }
    const bool knownPacker = TagAt(f, 8, "FAST") || TagAt(f, 8, "NUKE") || TagAt(f, 8, "RAKE");
    if (!knownPacker) r.Depart(at + 8, "unknown packer");
    const bool rake = TagAt(f, 8, "RAKE"), fast = TagAt(f, 8, "FAST");
    const uint32_t flags = f[32];
    // Flag bit 0 selects 12-byte chunk headers with 4-byte lengths at 4 and 8; otherwise headers
    // are 8 bytes with 2-byte lengths at 4 and 6.
    const size_t header = flags & 1 ? 12 : 8;
    size_t pos = 36;
    // Flag bit 2 adds a header extension, a 2-byte length at 36 and that many bytes, before the
    // first chunk.
    if (flags & 4) pos = 38 + (size >= 38 ? BE(f, 36, 2) : 0);
    // The container's output, which FAST and NUKE matches may reach back into.
    std::vector<uint8_t> out;
    uint64_t unpacked = 0;
    for (;;) {
        if (pos + header > size) return r.Depart(at + pos, "XPKF container ends inside a chunk header (no whole end chunk)");
        const uint32_t type = f[pos];
        const uint32_t packed = BE(f, pos + 4, header / 2 - 2);
        const uint32_t length = BE(f, pos + header / 2 + 2, header / 2 - 2);
        if (type == 15) {
            if (packed != 0 || length != 0) r.Depart(at + pos, "end chunk lengths not 0");
            if (pos + header != size) r.Depart(at + pos + header, "bytes after the end chunk");
            break;
        }
        // Chunk data is padded to a multiple of 4: 13 packed bytes occupy 16. The decoders are
        // still given just the 13.
        const size_t data = (size_t(packed) + 3) & ~size_t{3};
        if (type > 1) r.Depart(at + pos, "chunk type " + std::to_string(type));
        if (pos + header + data > size) return r.Depart(at + pos, "chunk data run past the frame");
        if (type == 0 && packed != length) r.Depart(at + pos, "stored chunk's packed and unpacked lengths differ");
        // Resizing keeps the earlier chunks' output, which later matches may copy from.
        out.resize(unpacked + length + kOutputMargin);
        const auto chunk = r.file.subspan(at + pos + header, packed);
        // The lengths may differ here, as that is reported without stopping; the smaller one keeps
        // the copy inside both buffers.
        if (type == 0) std::copy_n(chunk.begin(), std::min<size_t>(packed, length), out.begin() + std::ptrdiff_t(unpacked));
        if (type == 1 && rake) ReadRakeChunk(r, at + pos + header, packed);
        // The plain decoders refuse a stream that reads a byte outside the
        // data they are given: here exactly the packed length.
        const auto decode = fast ? &ReferenceUnpackFastChunk : &ReferenceUnpackNukeChunk;
        if (type == 1 && !rake && knownPacker && !decode(chunk, packed, out, size_t(unpacked), length)) {
            r.Depart(at + pos, std::string(fast ? "FAST" : "NUKE") + " stream reads outside its chunk's data");
        }
        unpacked += length;
        pos += header + data;
    }
    if (BE(f, 12, 4) != unpacked) {
        r.Depart(at + 12, "XPKF unpacked length " + std::to_string(BE(f, 12, 4)) + ", the chunks hold " +
                              std::to_string(unpacked));
    }
}

// An S404 frame: its trailer inside the frame's stream bytes, and the block
// that a reader takes (the frame's size from offset 16) inside the BODY.
void ReadS404(Reading& r, size_t at, size_t size, size_t bodyEnd) {
    if (size < 22) return r.Depart(at, "S404 frame shorter than its header and trailer");
    const uint32_t end = BE(r.file, at + 12, 4);
    // The trailer's place counts from offset 16. In a 100-byte frame an end of 82 passes and 83 is
    // reported.
    if (end < 6 || end + 2 > size - 16) r.Depart(at + 12, "S404 trailer outside the frame");
    // Taking size bytes from offset 16 reaches 16 bytes past the frame's own end, so something in
    // the BODY must follow it.
    if (at + 16 + size > bodyEnd) r.Depart(at + size, "S404 block reaches past the BODY");
}

// Each colour is three 4-byte components, a component of 7F being stored as 7F 7F 7F 7F. The
// caller must have matched count to the chunk's size. Stops at the first bad component.
void ReadColours(Reading& r, size_t at, size_t count) {
    for (size_t i = 0; i < 3 * count; ++i) {
        const size_t c = at + 4 * i;
        if (r.file[c + 1] != r.file[c] || r.file[c + 2] != r.file[c] || r.file[c + 3] != r.file[c]) {
            return r.Depart(c, "colour component not its byte repeated");
        }
    }
}

}  // namespace

std::vector<std::string> LayoutDepartures(std::span<const uint8_t> file) {
    Reading r(file);
    if (file.size() < 12 || !TagAt(file, 0, "FORM") || !TagAt(file, 8, "YAFA")) {
        r.Depart(0, "not FORM YAFA");
        return r.departures;
    }
    if (BE(file, 4, 4) != file.size() - 8) {
        r.Depart(4, "FORM size " + std::to_string(BE(file, 4, 4)) + ", the file holds " + std::to_string(file.size() - 8));
    }
    uint32_t frames = 0;
    std::vector<uint32_t> ends;
    size_t body = 0, bodySize = 0;
    bool haveBody = false;
    size_t pos = 12;
    while (pos + 8 <= file.size() && !haveBody) {
        const size_t size = BE(file, pos + 4, 4);
        const size_t data = pos + 8;
        // Odd sizes take a pad byte that the size field does not count: a chunk of 5 occupies 6.
        if (data + size + size % 2 > file.size()) {
            r.Depart(pos, "chunk size " + std::to_string(size) + " runs past the file's end");
            return r.departures;
        }
        if (size % 2 == 1 && file[data + size] != 0) r.Depart(data + size, "pad byte not 0");
        if (TagAt(file, pos, "INFO")) {
            if (size != 14) r.Depart(pos + 4, "INFO size " + std::to_string(size));
            // Read even when the INFO size is wrong, so that later chunks can still be checked.
            // PROF and TTBL are compared with this count, so INFO has to come before them.
            frames = size >= 10 ? BE(file, data + 8, 2) : 0;
        } else if (TagAt(file, pos, "PROF")) {
            if (size != 4 * size_t(frames)) r.Depart(pos + 4, "PROF size " + std::to_string(size) + " for " + std::to_string(frames) + " frames");
            for (size_t i = 0; i + 4 <= size; i += 4) ends.push_back(BE(file, data + i, 4));
        } else if (TagAt(file, pos, "TTBL")) {
            if (size != 2 * size_t(frames)) r.Depart(pos + 4, "TTBL size " + std::to_string(size) + " for " + std::to_string(frames) + " frames");
        } else if (TagAt(file, pos, "DRGB")) {
            const size_t count = size >= 2 ? BE(file, data, 2) : 0;
            // Four bytes, then 12 a colour: 16 colours need 196.
            if (size != 4 + 12 * count) r.Depart(pos + 4, "DRGB size " + std::to_string(size) + " for " + std::to_string(count) + " colours");
            else ReadColours(r, data + 4, count);
        } else if (TagAt(file, pos, "BODY")) {
            haveBody = true;
            body = data;
            bodySize = size;
        }
        pos = data + size + size % 2;
    }
    if (!haveBody) {
        r.Depart(pos, "no BODY");
        return r.departures;
    }
    if (pos != file.size()) r.Depart(pos, "bytes after the BODY");
    // Without one end per frame the BODY cannot be cut up. A PROF of the wrong size has been
    // reported by now; a file without PROF passes with its frames unread.
    if (ends.size() != frames) return r.departures;
    uint32_t start = 0;
    for (size_t i = 0; i < ends.size(); ++i) {
        // Ends are offsets into the BODY and may not decrease: ends of 100 and 250 give frames of
        // 100 and 150 bytes.
        if (ends[i] < start || ends[i] > bodySize) {
            r.Depart(body, "PROF end " + std::to_string(i) + " outside the BODY");
            return r.departures;
        }
        const size_t at = body + start, size = ends[i] - start;
        if (TagAt(file, at, "XPKF")) ReadXpkf(r, at, size);
        if (TagAt(file, at, "S404")) ReadS404(r, at, size, body + bodySize);
        start = ends[i];
    }
    // Past the last frame the BODY holds only what an S404 last frame's block reaches.
    const bool s404Last = !ends.empty() && TagAt(file, body + (ends.size() > 1 ? ends[ends.size() - 2] : 0), "S404");
    // With an S404 last frame ending at 500, the BODY must hold 516 bytes; with any other last
    // frame, 500.
    if (bodySize != start + (s404Last ? 16 : 0)) {
        r.Depart(body + start, "BODY holds " + std::to_string(bodySize) + " bytes, its frames end at " + std::to_string(start));
    }
    return r.departures;
}

}  // namespace yafa::test
