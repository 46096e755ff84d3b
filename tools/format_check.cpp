/*
 * Checks an animation file against its format by letting the plug-in's own reader open it and
 * decode its frames, and records where the file strays. CheckFile drives this: it opens the file
 * with a Checker as observer, then judges the header chunks, the BODY and the frames in that
 * order, because each step uses values the earlier ones established. The Checker turns the
 * reader's callbacks into findings, while RawFile reads the same bytes separately for values the
 * callbacks do not carry. A finding is either a departure or a refusal, and a refusal found before
 * decoding keeps the frames from being decoded.
 */
#include "tools/format_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>

#include "container/format_observer.h"
#include "container/open_anim.h"
#include "container/yafa_anim.h"
#include "diagnose/frame_failure.h"
#include "diagnose/refusal.h"
#include "format/xpkf_format.h"
#include "format/yafa_format.h"
#include "host/file_host.h"
#include "plugin/host_services.h"
#include "tools/probe_file.h"

namespace yafa::tool {
namespace {

// Reads exactly four bytes. The result is also compared with the known tags in CheckHeader and
// CheckFile, not just printed.
std::string Tag(const uint8_t* tag) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += (tag[i] >= 32 && tag[i] < 127) ? char(tag[i]) : '?';
    return out;
}

// Adds a plain "s" unless n is 1, so what must end in a noun with a regular plural: "1 byte", "0
// bytes", "2 stream bytes".
std::string Count(uint64_t n, const std::string& what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

// The file's own bytes, beside the plug-in's reading: a file by name, or
// standard input served from memory. Bytes past the end read as 0.
class RawFile {
public:
    explicit RawFile(const std::string& path) {
        if (const auto memory = host::FileHost::MemoryFile(path)) {
            // Only a view of the memory is kept, so those bytes must outlive this object.
            memory_ = *memory;
            size_ = memory->size();
            return;
        }
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        // For something that is not a regular file the size stays 0, and Byte then gives 0 at
        // every position although readable() is true.
        if (fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = uint64_t(st.st_size);
    }
    ~RawFile() {
        if (fd_ >= 0) close(fd_);
    }
    // The destructor closes fd_; a copy would close the same descriptor a second time.
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;

    bool readable() const { return fd_ >= 0 || memory_.data() != nullptr; }
    uint64_t size() const { return size_; }
    // Big-endian value built byte by byte, for n up to 8. A number that straddles the end of the
    // file gets zeros for its missing low bytes.
    uint64_t BE(uint64_t pos, size_t n) const {
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v = v << 8 | Byte(pos + i);
        return v;
    }
    uint8_t Byte(uint64_t pos) const {
        if (pos >= size_) return 0;
        // The constructor sets a size above 0 only together with memory or a descriptor, so
        // without a descriptor the byte must be in memory_.
        if (fd_ < 0) return memory_[size_t(pos)];
        uint8_t b = 0;
        // pread takes its own position and moves no shared file offset, which lets reads come in
        // any order. A failed read gives 0, like a byte past the end.
        return pread(fd_, &b, 1, off_t(pos)) == 1 ? b : 0;
    }

private:
    std::span<const uint8_t> memory_;
    int fd_ = -1;
    uint64_t size_ = 0;
};

// A chunk as the reader met it: where its header begins in the file, its tag, and the size it
// declares, which may disagree with the file.
struct ChunkSeen {
    int64_t offset;
    uint8_t tag[4];
    uint32_t size;
};

// Collects what the plug-in's reading code reports, and turns each report
// into findings as it comes, with the frame it belongs to.
class Checker final : public FormatObserver {
public:
    Checker(const RawFile& raw, CheckResult& result) : raw_(raw), result_(result) {}

    std::vector<ChunkSeen> chunks;

    // A departure leaves CheckResult::refused() false; one refusal makes it true.
    void Depart(uint64_t offset, const std::string& text) { Add(offset, Severity::kDeparture, text); }
    void Refuse(uint64_t offset, const std::string& text) { Add(offset, Severity::kRefusal, text); }

    // Set before each frame is decoded: the layout it should unpack to.
    void StartFrame(int32_t index, uint64_t layoutBytes, bool delta, int32_t colors, int32_t depth, uint64_t pixels) {
        frame_ = index;
        pixels_ = pixels;
        layoutBytes_ = layoutBytes;
        delta_ = delta;
        colors_ = colors;
        depth_ = depth;
        frameOffset_ = 0;
        frameEnd_ = 0;
        decoded_ = false;
        packed_ = false;
        failure_.clear();
        failureAt_ = 0;
    }
    // Why the frame did not decode, as far as the reports show.
    std::string failure() const { return failure_; }
    // An offset of 0 means that no failure was placed, and the frame's own start is given instead.
    uint64_t failureAt() const { return failureAt_ != 0 ? failureAt_ : frameOffset_; }

    // Only collects. CheckHeader judges the chunks after the open has returned, because repeats
    // and table sizes can be judged only against the chunks before them.
    void OnChunk(int64_t offset, const uint8_t tag[4], uint32_t size) override {
        ChunkSeen c{offset, {}, size};
        std::memcpy(c.tag, tag, 4);
        chunks.push_back(c);
    }

    // Sets the frame's bounds in the file, on which the later callbacks for this frame rely. The
    // index argument is ignored in favour of the one given to StartFrame.
    void OnFrame(int32_t, uint64_t offset, uint64_t size, std::span<const uint8_t> head) override {
        frameOffset_ = offset;
        frameEnd_ = offset + size;
        readEnd_ = std::max(readEnd_, frameEnd_);
        if (offset > raw_.size() || size > raw_.size() - offset) {
            // Counts only what lies beyond the file. With a file of 1000 bytes, a frame at 900 of
            // 300 bytes is 200 past the end; one at 1100 is past it with all its 300.
            const uint64_t past = offset + size - std::max(offset, raw_.size());
            Depart(offset, Name() + " (" + Count(size, "byte") + ") runs " + Count(past, "byte") +
                               " past the end of the file, which the reader fills with zeros");
        }
        if (size < 4 || head.size() < 4)
            Depart(offset, Name() + " is shorter than the 4 bytes that tell how it is stored");
    }

    // Starts a new container: the chunk count and the sum go back to 0, and the flags settle the
    // header size that the chunk callbacks use.
    void OnXpkfHeader(int64_t offset, uint32_t length, const uint8_t packer[4], uint32_t unpacked,
                      uint8_t flags) override {
        packed_ = true;
        xpkf_ = uint64_t(offset);
        xpkfLength_ = length;
        xpkfUnpacked_ = unpacked;
        xpkfChunks_ = 0;
        xpkfSum_ = 0;
        packer_ = Tag(packer);
        chunkHeaderSize_ = XpkfChunkHeaderSize((flags & XPKF_FLAG_LONG_HEADERS) != 0);
        const bool known = std::any_of(std::begin(kXpkfPackers), std::end(kXpkfPackers),
                                       [&](const char* id) { return std::memcmp(id, packer, 4) == 0; });
        // An unknown packer is kept as a reason for failure, while unknown flag bits below are
        // only a departure.
        if (!known)
            Fail(xpkf_ + XPKF_OFFSET_PACKER,
                 "the XPKF container of " + Name() + " names the unknown packer '" + packer_ + "'");
        if ((flags & ~(XPKF_FLAG_LONG_HEADERS | XPKF_FLAG_EXTENDED_HEADER)) != 0) {
            Depart(xpkf_ + XPKF_OFFSET_FLAGS, "the XPKF container of " + Name() + " sets flag bits " +
                                                  std::to_string(flags & ~5) + " that have no meaning");
        }
    }

    void OnXpkfChunk(int64_t offset, const XpkfChunkHeader& header, size_t got) override {
        const auto at = uint64_t(offset);
        // The end chunk is handled first because the rules differ: a cut-off end chunk is a
        // departure, while a cut-off header of another type is a reason for the frame to fail.
        if (header.type == XPKF_CHUNK_END) {
            EndOfContainer(at, header, got);
            return;
        }
        ++xpkfChunks_;
        // Summed for EndOfContainer, which compares the total with the unpacked length in the
        // container's header.
        xpkfSum_ += header.unpackedLength;
        // Remembered for OnChunkDecoded, whose report carries no offset or expected length of its
        // own.
        chunkAt_ = at;
        chunkUnpacked_ = header.unpackedLength;
        if (got < ChunkHeaderSize()) {
            Fail(at, "the XPKF container of " + Name() + " ends inside a chunk header, before its end chunk");
            return;
        }
        if (header.type != XPKF_CHUNK_STORED && header.type != XPKF_CHUNK_PACKED) {
            Fail(at, "chunk of unknown type " + std::to_string(header.type) + " in the XPKF container of " + Name());
            return;
        }
        const uint64_t end = at + ChunkHeaderSize() + XpkfChunkDataLength(header.packedLength);
        // Measured against the frame's end, not the file's, so it also finds a chunk that reaches
        // into the bytes of the next frame.
        if (end > frameEnd_) {
            Depart(at, "chunk of " + Name() + " runs " + Count(end - frameEnd_, "byte") + " past the frame's end");
        }
        if (header.type == XPKF_CHUNK_STORED && header.packedLength != header.unpackedLength) {
            Depart(at, "stored chunk of " + Name() + " holds " + Count(header.packedLength, "byte") +
                           " but unpacks to " + std::to_string(header.unpackedLength));
        }
    }

    // Belongs to the chunk last passed to OnXpkfChunk. A chunk that failed gets no further
    // findings, since its report describes an unfinished run.
    void OnChunkDecoded(const ChunkReport& report, bool ok) override {
        const std::string chunk = packer_ + " chunk of " + Name();
        if (!ok) {
            Fail(chunkAt_, "the " + chunk + " reaches outside its data or its region");
            return;
        }
        // Output past the region falls into the margin and the next chunk's
        // region; output short of it leaves bytes nothing wrote.
        if (report.written < chunkUnpacked_) {
            Depart(chunkAt_, "the " + chunk + " writes " + Count(report.written, "byte") + " of its " +
                                 std::to_string(chunkUnpacked_) + ": the rest of its region has no defined content");
        }
        if (report.lookAheadMissing) {
            Depart(chunkAt_, "the " + chunk + " ends at its last stream bit: the look-ahead word after it is missing");
        }
        if (report.lookAheadNotZero)
            Depart(chunkAt_, "the look-ahead bits after the last token of the " + chunk + " are not zero");
        if (report.streamsCrossed) Depart(chunkAt_, "the two streams of the " + chunk + " overlap where they meet");
        if (report.unused > 0) {
            // unusedAt counts from the chunk's data, so the chunk header is added to get a place
            // in the file.
            Depart(chunkAt_ + ChunkHeaderSize() + report.unusedAt,
                   Count(report.unused, "byte") + " of the " + chunk + " between its two streams are never used");
        }
    }

    void OnS404(uint32_t, uint32_t endOffset, size_t) override {
        packed_ = true;
        const uint64_t stream = frameOffset_ + YAFA_S404_HEADER_SIZE;
        // The stream's block is as long as the whole frame, from its header's end on.
        const uint64_t blockEnd = frameEnd_ + YAFA_S404_HEADER_SIZE;
        // Without this the bytes read past the last frame would be reported at the end of
        // CheckFile as never read.
        readEnd_ = std::max(readEnd_, blockEnd);
        // Only for a frame that itself lies inside the file; otherwise OnFrame has already
        // reported the missing bytes. A frame that ends exactly at the end of the file is reported
        // here as 16 bytes past it.
        if (blockEnd > raw_.size() && frameEnd_ <= raw_.size()) {
            Depart(frameOffset_, "the S404 block of " + Name() + " reaches " + Count(blockEnd - raw_.size(), "byte") +
                                     " past the end of the file, which the reader fills with zeros");
        }
        const uint64_t inFrame = frameEnd_ > stream ? frameEnd_ - stream : 0;
        // The trailer takes the two bytes after P.
        if (uint64_t(endOffset) + 2 > inFrame) {
            Depart(frameOffset_ + 12, "the S404 stream of " + Name() + " has its trailer at " +
                                          std::to_string(endOffset) + ", past the frame's " +
                                          Count(inFrame, "stream byte"));
        }
    }

    void OnS404Stream(size_t firstUsed) override {
        if (firstUsed > 0) {
            Depart(frameOffset_ + YAFA_S404_HEADER_SIZE, Count(firstUsed, "byte") + " at the start of the S404 stream of " +
                                                             Name() + " are never used");
        }
    }

    // These are departures and set no reason for failure; if the frame still does not decode,
    // CheckFrames falls back on ExplainFrameFailure.
    void OnDelta(const DeltaReport& report) override {
        const std::string plane = " of plane " + std::to_string(report.plane) + " of " + Name();
        if (report.listsPastData) Depart(frameOffset_, "the delta lists" + plane + " run past the frame's bytes");
        if (report.rowsPastPlane) Depart(frameOffset_, "the delta ops" + plane + " move below the plane's last row");
        if (report.listInTable) Depart(frameOffset_, "the delta op list" + plane + " starts inside the offset table");
    }

    void OnFrameData(std::span<const uint8_t> frameData, std::span<const uint8_t> values) override {
        decoded_ = true;
        const uint64_t length = frameData.size();
        // A delta frame has only a least size, because its lists vary in length; any other frame
        // must match its layout exactly.
        if (delta_ && length < layoutBytes_) {
            Depart(frameOffset_, Name() + " unpacks to " + Count(length, "byte") +
                                     ", fewer than its delta offset table and palette block take");
        } else if (!delta_ && length != layoutBytes_) {
            Depart(frameOffset_,
                   Name() + " unpacks to " + Count(length, "byte") + " where its layout has " +
                       std::to_string(layoutBytes_) +
                       (length < layoutBytes_ ? " (the rest reads as zero)" : " (the rest is never read)"));
        }
        CheckValues(values);
        // The block is taken from the end of the unpacked data, whatever length the data have. The
        // length test keeps the subtraction from going below 0, and a block size other than 0 must
        // be at least 8, for its first and last words.
        if (paletteBlock_ > 0 && length >= paletteBlock_) {
            const auto block = frameData.subspan(size_t(length - paletteBlock_));
            CheckColours(block.subspan(4, size_t(paletteBlock_) - 8), frameOffset_, "the palette block of " + Name());
            CheckPaletteWords(block, length - paletteBlock_);
        }
    }

    // The palette block's header and trailer words, which the reader skips:
    // a reader that takes them as they are laid out must find the count of
    // entries the reader replaces, from entry 0, and the zero word after them.
    void CheckPaletteWords(std::span<const uint8_t> block, uint64_t blockAt) {
        const auto word = [&](size_t at) {
            // Each byte is widened before the shift; as an int, a first byte of 0x80 or more would
            // not fit when shifted by 24.
            return uint32_t(block[at]) << 24 | uint32_t(block[at + 1]) << 16 | uint32_t(block[at + 2]) << 8 |
                   block[at + 3];
        };
        const size_t tailAt = block.size() - 4;
        const uint32_t head = word(0), tail = word(tailAt);
        // The two outer words are taken off and the rest divided by the entry size. With entries
        // of 12 bytes, a block of 44 bytes has (44 - 8) / 12 = 3 colours.
        const uint32_t colors = uint32_t(paletteBlock_ - 8) / YAFA_COLOR_ENTRY_SIZE;
        const std::string where = "the palette block of " + Name();
        if (head != PaletteBlockHead(int32_t(colors))) {
            Depart(PaletteWordAt(blockAt), where + " begins with " + Hex(head) + ", not " +
                                               Hex(PaletteBlockHead(int32_t(colors))) + " (" +
                                               Count(colors, "colour") + " from entry 0)");
        }
        if (tail != YAFA_PALETTE_BLOCK_TAIL) {
            Depart(PaletteWordAt(blockAt + tailAt),
                   where + " ends with " + Hex(tail) + ", not the zero word after its last entry");
        }
    }
    // A stored frame's bytes lie in the file as they are; a packed frame's
    // unpacked bytes have no offset of their own there.
    uint64_t PaletteWordAt(uint64_t inFrame) const { return packed_ ? frameOffset_ : frameOffset_ + inFrame; }
    // Always eight digits, so that words can be compared by eye: 208 gives 0x000000D0.
    static std::string Hex(uint32_t v) {
        static const char digits[] = "0123456789ABCDEF";
        std::string out = "0x";
        for (int shift = 28; shift >= 0; shift -= 4) out += digits[(v >> shift) & 15];
        return out;
    }

    // Colour entries whose components are not their byte repeated: a reader
    // that takes the 32-bit value whole gets another colour.
    void CheckColours(std::span<const uint8_t> entries, uint64_t offset, const std::string& where) {
        for (size_t c = 0; c + 4 <= entries.size(); c += 4) {
            if (entries[c + 1] != entries[c] || entries[c + 2] != entries[c] || entries[c + 3] != entries[c]) {
                Depart(offset, where + " has a colour component (entry " + std::to_string(c / 12) +
                                   ") that is not its byte repeated");
                return;
            }
        }
    }
    // Set once by CheckFrames before the first frame and not cleared between frames.
    uint64_t paletteBlock_ = 0;  // bytes of a frame's palette block, 0 without them

    bool decoded() const { return decoded_; }
    // The furthest byte any frame's reading took.
    uint64_t readEnd() const { return readEnd_; }

private:
    size_t ChunkHeaderSize() const { return chunkHeaderSize_; }
    void Add(uint64_t offset, Severity severity, const std::string& text) {
        result_.findings.push_back({offset, severity, text});
    }
    // A reason the frame does not decode: named once, as the refusal.
    void Fail(uint64_t offset, const std::string& text) {
        if (failure_.empty()) {
            failure_ = text;
            failureAt_ = offset;
        }
    }
    std::string Name() const { return "frame " + std::to_string(frame_); }

    // Closes the account of one container: its lengths, chunk count and unpacked sum are compared
    // with what its header said. got is the number of bytes the reader had of the end chunk's
    // header.
    void EndOfContainer(uint64_t at, const XpkfChunkHeader& header, size_t got) {
        // The lengths are judged only when the whole header was there; a partial one is reported
        // below for being short.
        if (got == ChunkHeaderSize() && (header.packedLength != 0 || header.unpackedLength != 0)) {
            Depart(at, "the XPKF end chunk of " + Name() + " has lengths " + std::to_string(header.packedLength) +
                           " and " + std::to_string(header.unpackedLength) + ", not 0");
        }
        if (xpkfChunks_ == 0)
            Depart(at, "the XPKF container of " + Name() + " holds no chunk: its first chunk is its end chunk");
        if (got < ChunkHeaderSize()) {
            Depart(at, "the XPKF end chunk of " + Name() + " is " + Count(got, "byte") + " long, not the " +
                           std::to_string(ChunkHeaderSize()) + " of a chunk header");
        }
        // The container's own bytes: what the file holds of the end chunk, inside the frame.
        uint64_t end = at + got;
        if (end > frameEnd_ && got == ChunkHeaderSize()) {
            Depart(at, "the XPKF end chunk of " + Name() + " runs " + Count(end - frameEnd_, "byte") +
                           " past the frame's end");
        }
        // Cuts the end back to the frame, but never to before the end chunk itself, so the lengths
        // worked out from it stay sensible.
        end = std::max(std::min(end, frameEnd_), at);
        // The length field counts what follows it, so the 4-byte tag and the field itself are
        // taken off. A container at byte 1000 whose end chunk stops at 1200 should say 192.
        if (xpkfLength_ != end - xpkf_ - 8) {
            Depart(xpkf_ + XPKF_OFFSET_LENGTH, "the XPKF container of " + Name() + " gives its length as " +
                                                   std::to_string(xpkfLength_) + ", it holds " +
                                                   std::to_string(end - xpkf_ - 8) + " bytes after that field");
        }
        if (xpkfUnpacked_ != xpkfSum_) {
            Depart(xpkf_ + XPKF_OFFSET_UNPACKED, "the XPKF container of " + Name() + " gives its unpacked length as " +
                                                     std::to_string(xpkfUnpacked_) + ", its chunks hold " +
                                                     std::to_string(xpkfSum_));
        }
        if (end < frameEnd_) {
            Depart(end, Count(frameEnd_ - end, "byte") + " of " + Name() + " after its XPKF end chunk are never read");
        }
    }

    void CheckValues(std::span<const uint8_t> values) {
        // Only palette indices of one byte each have a colour count to keep to.
        if (values.empty() || depth_ > 8 || colors_ <= 0) return;
        const int32_t limit = colors_;
        // Anything after the last pixel is not an index into the palette and must not be judged as
        // one.
        values = values.first(std::min<uint64_t>(values.size(), pixels_));
        for (size_t i = 0; i < values.size(); ++i) {
            // Indices start at 0, so with 32 colours 31 is the last good one and 32 is reported.
            // Only the first bad pixel is named, which keeps a broken frame to one finding.
            if (values[i] >= limit) {
                Depart(frameOffset_, Name() + " uses colour index " + std::to_string(values[i]) + " (pixel " +
                                         std::to_string(i) + "), past its palette's " +
                                         Count(uint64_t(limit), "colour"));
                return;
            }
        }
    }

    const RawFile& raw_;
    CheckResult& result_;
    int32_t frame_ = 0;
    uint64_t layoutBytes_ = 0;
    bool delta_ = false;
    int32_t colors_ = 0;
    int32_t depth_ = 0;
    uint64_t pixels_ = 0;
    uint64_t frameOffset_ = 0, frameEnd_ = 0, readEnd_ = 0;
    bool decoded_ = false;
    bool packed_ = false;
    std::string failure_;
    uint64_t failureAt_ = 0;
    uint64_t xpkf_ = 0;
    uint32_t xpkfLength_ = 0, xpkfUnpacked_ = 0;
    uint64_t xpkfChunks_ = 0, xpkfSum_ = 0;
    std::string packer_;
    size_t chunkHeaderSize_ = XPKF_CHUNK_HEADER_SHORT;
    uint64_t chunkAt_ = 0, chunkUnpacked_ = 0;
};

// INFO's values as they stand in the file.
struct InfoWords {
    uint32_t width, height, depth, speed, frameCount, frameMode, flags;
};
// Seven big-endian words of 2 bytes stand one after another, so the order of this list is the
// file's order: word 2 (depth) is at data + 4, word 4 (frameCount) at data + 8 and word 6 (flags)
// at data + 12. CheckInfo places its findings by the same offsets.
InfoWords ReadInfoWords(const RawFile& raw, uint64_t data) {
    InfoWords w{};
    uint32_t* fields[] = {&w.width, &w.height, &w.depth, &w.speed, &w.frameCount, &w.frameMode, &w.flags};
    for (size_t i = 0; i < 7; ++i) *fields[i] = uint32_t(raw.BE(data + 2 * i, 2));
    return w;
}

// Judges the values as written in the file, not as the reader keeps them, because the reader may
// change them: deltas in the chunky modes, for one, are kept with depth 8.
void CheckInfo(const InfoWords& w, uint64_t data, Checker& c) {
    if (w.width == 0 || w.height == 0)
        c.Depart(data, "INFO gives the animation no pixels (" + std::to_string(w.width) + " x " +
                           std::to_string(w.height) + ")");
    if (w.frameCount == 0) c.Depart(data + 8, "INFO gives the animation no frames");
    const bool knownDepth = (w.depth >= 1 && w.depth <= 8) || w.depth == 15 || w.depth == 24;
    if (!knownDepth) c.Depart(data + 4, "INFO gives depth " + std::to_string(w.depth) + ", none of 1 to 8, 15 and 24");
    const auto flags = int32_t(w.flags);
    const auto mode = int32_t(w.frameMode);
    // The chunky modes can carry more than 8 bits a pixel; the planar ones are held to at most 8
    // planes.
    if (w.depth > 8 && !IsChunkyMode(mode))
        c.Depart(data + 4, "true colour (depth " + std::to_string(w.depth) + ") in the planar frame mode " +
                               std::to_string(mode));
    if ((flags & YAFA_FLAG_HAM) && w.depth != 6 && w.depth != 8)
        c.Depart(data + 12, "HAM at depth " + std::to_string(w.depth) + " (HAM6 has 6 planes, HAM8 8)");
    if ((flags & ~YAFA_FLAGS_KNOWN) != 0)
        c.Depart(data + 12,
                 "INFO sets flag bits " + std::to_string(flags & ~YAFA_FLAGS_KNOWN) + " that have no meaning");
    if ((flags & YAFA_FLAG_DELTA_WORD) && (flags & YAFA_FLAG_DELTA_LONG))
        c.Depart(data + 12, "INFO asks for deltas of both 2-byte and 4-byte units; the reader takes 2");
    // These bits only refine how deltas are stored, so they say nothing unless the delta flag
    // itself is set.
    const int32_t deltaOnly = YAFA_FLAG_DELTA_WORD | YAFA_FLAG_DELTA_LONG | YAFA_FLAG_ONE_FULL | YAFA_FLAG_NO_FULL;
    if ((flags & deltaOnly) && !IsDelta(flags)) c.Depart(data + 12, "INFO sets delta flags without YAFA_FLAG_DELTA");
    if (IsDelta(flags) && w.depth > 8)
        c.Depart(data + 4, "deltas at depth " + std::to_string(w.depth) + ": the reader takes them as 8 planes");
    if ((flags & YAFA_FLAG_FRAME_PALETTE) && w.depth > 8)
        c.Depart(data + 12, "frame palettes at depth " + std::to_string(w.depth) + ", which has no palette");
}

// The header chunks as the plug-in read them: sizes that disagree with their
// contents or the file, repeated chunks, missing pad bytes, INFO's values.
// Returns the DRGB's colour count, or -1 without one.
int32_t CheckHeader(const RawFile& raw, const std::vector<ChunkSeen>& chunks, Checker& c) {
    // The size in the FORM leaves out the tag and the size field: a file of 1008 bytes should say
    // 1000. The test for 8 bytes keeps the subtraction from wrapping.
    if (raw.size() >= 8 && raw.BE(4, 4) != raw.size() - 8) {
        c.Depart(4, "the FORM gives its size as " + std::to_string(raw.BE(4, 4)) + ", the file holds " +
                        Count(raw.size() - 8, "byte") + " after that field");
    }
    std::vector<std::pair<std::string, int64_t>> seen;
    uint32_t frameCount = 0;
    int32_t drgb = -1;
    bool info = false;
    for (const ChunkSeen& chunk : chunks) {
        const std::string tag = Tag(chunk.tag);
        const uint64_t at = uint64_t(chunk.offset);
        const uint64_t data = at + YAFA_CHUNK_HEADER_SIZE;
        const uint64_t end = data + chunk.size;
        const bool body = tag == YAFA_TAG_BODY;
        // The BODY is left to CheckBody, which compares it with the frames as well as with the
        // file.
        if (!body && end > raw.size())
            c.Depart(at, "the " + tag + " chunk declares " + Count(chunk.size, "byte") + ", " +
                             std::to_string(end - raw.size()) + " past the end of the file");
        const auto before = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == tag; });
        const bool known = tag == YAFA_TAG_INFO || tag == YAFA_TAG_PROF || tag == YAFA_TAG_TTBL || tag == YAFA_TAG_DRGB;
        if (known && before != seen.end())
            c.Depart(at, "a second " + tag + " chunk replaces the one at byte " + std::to_string(before->second));
        // Added only after the search, or each chunk would find itself. It also has to follow the
        // last use of before, because growing the vector can invalidate that iterator.
        seen.emplace_back(tag, chunk.offset);
        const auto expect = [&](uint64_t size, const std::string& why) {
            if (chunk.size != size)
                c.Depart(at + 4, "the " + tag + " chunk declares " + Count(chunk.size, "byte") + ", its " + why +
                                     " take " + std::to_string(size));
        };
        if (tag == YAFA_TAG_INFO) {
            info = true;
            expect(YAFA_INFO_SIZE, "seven words");
            const InfoWords w = ReadInfoWords(raw, data);
            frameCount = w.frameCount;
            CheckInfo(w, data, c);
        } else if (tag == YAFA_TAG_PROF) {
            // One 4-byte end for each frame, against 2 bytes for each delay in TTBL: 10 frames
            // take 40 and 20 bytes.
            expect(4 * uint64_t(frameCount), Count(frameCount, "frame") + "'s ends");
        } else if (tag == YAFA_TAG_TTBL) {
            expect(2 * uint64_t(frameCount), Count(frameCount, "frame") + "'s delays");
        } else if (tag == YAFA_TAG_DRGB) {
            // A 2-byte count lies between 0 and 65535, so it cannot be mistaken for the -1 that
            // means no DRGB.
            drgb = int32_t(raw.BE(data, 2));
            expect(YAFA_DRGB_HEADER_SIZE + YAFA_COLOR_ENTRY_SIZE * uint64_t(drgb), Count(uint64_t(drgb), "colour"));
            if (drgb > int32_t(YAFA_PALETTE_ENTRIES))
                c.Depart(data, "the DRGB chunk holds " + Count(uint64_t(drgb), "colour") + "; the palette has 256");
            // Sized by the colour count but cut at the end of the file. Otherwise a component the
            // file breaks off would be filled up with zeros and reported as a byte not repeated.
            std::vector<uint8_t> entries(size_t(std::min<uint64_t>(YAFA_COLOR_ENTRY_SIZE * uint64_t(drgb),
                                                                   raw.size() > data + 4 ? raw.size() - data - 4 : 0)));
            for (size_t i = 0; i < entries.size(); ++i) entries[i] = raw.Byte(data + 4 + i);
            c.CheckColours(entries, data + 4, "the DRGB chunk");
        } else if (!body && (chunk.size & 1) != 0 && raw.Byte(end) != 0) {
            c.Depart(end, "the odd-sized " + tag + " chunk has no zero pad byte after its data");
        }
    }
    if (!info && !chunks.empty())
        c.Depart(YAFA_FORM_HEADER_SIZE, "no INFO chunk before BODY: the animation has no size and no frames");
    return drgb;
}

// The frame table and the BODY: where the frames end against the BODY's
// declared size and the file's end.
void CheckBody(const RawFile& raw, const YafaAnim& anim, const ChunkSeen& bodyChunk, const ChunkSeen* prof,
               Checker& c) {
    const uint64_t body = uint32_t(anim.bodyStart);
    const uint64_t declared = bodyChunk.size;
    const uint64_t held = raw.size() > body ? raw.size() - body : 0;
    // The case of frames of one fixed size; a frame table replaces it below. The product is taken
    // in 64 bits so that it cannot overflow.
    uint64_t framesEnd = uint64_t(uint32_t(anim.storedFrameSize)) * uint64_t(anim.frameCount);
    if (anim.frameEnds != nullptr) {
        framesEnd = 0;
        for (int32_t i = 0; i < anim.frameCount; ++i) {
            const uint64_t entry = uint64_t(prof->offset) + YAFA_CHUNK_HEADER_SIZE + 4 * uint64_t(i);
            const uint64_t start = i == 0 ? 0 : anim.frameEnds[i - 1];
            // Each frame runs from the entry before it to its own. With ends 100, 250, 250 and
            // 240, frame 1 has 150 bytes, entry 2 gives no bytes and entry 3 lies before the end
            // of frame 2.
            if (anim.frameEnds[i] < start) {
                c.Depart(entry, "PROF entry " + std::to_string(i) + " (" + std::to_string(anim.frameEnds[i]) +
                                    ") lies before the end of the frame before it (" + std::to_string(start) + ")");
            } else if (anim.frameEnds[i] == start) {
                c.Depart(entry, "PROF entry " + std::to_string(i) + " gives frame " + std::to_string(i) + " no bytes");
            }
            // The largest end is kept, not the last: entries out of order, as in 250 followed by
            // 240, still reach 250.
            framesEnd = std::max<uint64_t>(framesEnd, anim.frameEnds[i]);
        }
    } else if (!HasFixedFrames(anim.flags, anim.frameMode) && anim.frameCount > 0) {
        // A refusal, as no frame can be located, and the comparisons below would have no end to
        // work with.
        c.Refuse(body, "no PROF chunk: the frames of this animation have no fixed size and cannot be found");
        return;
    }
    // The finding is put where the end was declared: at the table if there is one, else at the
    // BODY.
    const uint64_t where = prof != nullptr ? uint64_t(prof->offset) : uint64_t(bodyChunk.offset);
    if (framesEnd > declared) {
        c.Depart(where, "the frames end " + Count(framesEnd, "byte") + " into the BODY, past its declared " +
                            std::to_string(declared));
    }
    if (declared > held) {
        c.Depart(uint64_t(bodyChunk.offset) + 4, "the BODY declares " + Count(declared, "byte") + ", the file holds " +
                                                     std::to_string(held) + " after its header");
    } else if (held > declared + (declared & 1)) {
        // An odd BODY is followed by a pad byte, which does not count as left over. With 101 bytes
        // declared, 102 held is in order, while 110 held leaves 8 unread.
        c.Depart(body + declared + (declared & 1),
                 Count(held - declared - (declared & 1), "byte") + " after the BODY chunk are never read");
    }
}

// The layout a frame unpacks to: its image and palette block, or for a
// delta frame at least its offset table and palette block.
uint64_t LayoutBytes(const YafaAnim& anim, int32_t frame) {
    const uint64_t palette = (anim.flags & YAFA_FLAG_FRAME_PALETTE) != 0 ? uint64_t(anim.paletteBlockSize) : 0;
    if (IsDeltaFrame(anim, frame)) return YAFA_DELTA_TABLE_SIZE + palette;
    const int32_t mode = IsChunkyMode(anim) ? YAFA_MODE_CHUNKY : YAFA_MODE_PLANAR;
    return ImageBytes(anim.width, anim.height, anim.depth, mode) + palette;
}

// Decodes every frame in turn for the reports this sets off in the Checker; the pixels themselves
// are not looked at here.
void CheckFrames(YafaAnim& anim, int32_t drgb, const diagnose::Inspection& look, Checker& c) {
    const bool indexed = anim.depth <= 8 && (anim.flags & YAFA_FLAG_HAM) == 0;
    const bool framePalettes = (anim.flags & YAFA_FLAG_FRAME_PALETTE) != 0;
    if (indexed && !framePalettes && drgb < 0 && anim.frameCount > 0) {
        c.Depart(uint32_t(anim.bodyStart), "no DRGB chunk and no frame palettes: every colour reads as black");
    }
    // A frame palette's count wins over DRGB. Where indices have no meaning, or no palette exists,
    // the count is 0, so a missing palette is reported once above and not again for each frame.
    const int32_t colors = !indexed ? 0 : framePalettes ? anim.colorCount : std::max(drgb, 0);
    if (framePalettes) c.paletteBlock_ = uint64_t(anim.paletteBlockSize);
    const uint64_t pixels = uint64_t(anim.width) * uint64_t(anim.height);
    for (int32_t i = 0; i < anim.frameCount; ++i) {
        c.StartFrame(i, LayoutBytes(anim, i), IsDeltaFrame(anim, i), drgb < 0 && !framePalettes ? 0 : colors,
                     anim.depth, pixels);
        LoadFrameControl control{};
        void* pixelsOut = LoadFrame(&anim, i, &control);
        if (pixelsOut != nullptr) {
            // The findings were made during LoadFrame, so the picture is released at once and no
            // more than one is held.
            FreeFrame(pixelsOut);
            continue;
        }
        // The Checker's reason names the exact chunk and offset; the general one, worked out from
        // how the frame is stored, serves when no callback gave a reason.
        const std::string why = c.failure().empty() ? diagnose::ExplainFrameFailure(look, i) : c.failure();
        c.Refuse(c.failureAt(), "frame " + std::to_string(i) + " cannot be decoded: " + why);
        // Every later delta frame is built on this one.
        if (IsDelta(anim.flags)) return;
    }
}

}  // namespace

bool CheckResult::refused() const {
    return std::any_of(findings.begin(), findings.end(),
                       [](const Finding& f) { return f.severity == Severity::kRefusal; });
}

CheckResult CheckFile(const std::string& path) {
    CheckResult result;
    const RawFile raw(path);
    Checker checker(raw, result);
    diagnose::Inspection look = InspectFile(path, false);
    // A look with a problem although its open has no cause of refusal ends the check here. A
    // refusal with a cause goes on, so that the header chunks can be judged first.
    if (!raw.readable() || (look.open.cause == OpenCause::kOpened && !look.problem.empty())) {
        checker.Refuse(0, look.problem.empty() ? "cannot open " + path : look.problem);
        return result;
    }
    const host::FileHost host;
    SetHost(host.services());
    OpenAnimControl control{};
    OpenResult open;
    // The Checker is handed over as observer here and has to stay alive until CloseAnim, since
    // LoadFrame reports to it later.
    YafaAnim* anim = OpenAnimWithCause(path.c_str(), &control, open, &checker);
    // A file that is no YAFA FORM has no header of ours to find fault with.
    const bool yafaForm = open.cause != OpenCause::kNotIff && open.cause != OpenCause::kOtherFormType;
    const int32_t drgb = yafaForm ? CheckHeader(raw, checker.chunks, checker) : -1;
    if (anim == nullptr) {
        // An offset below 0 cannot be placed in the file and is shown as 0.
        checker.Refuse(uint64_t(std::max<int64_t>(open.offset, 0)),
                       "the plug-in refuses the file: " + diagnose::RefusalLine(path, open, look.head, look.fileSize));
        return result;
    }
    result.width = anim->width;
    result.height = anim->height;
    result.depth = anim->depth;
    result.frameCount = anim->frameCount;
    const ChunkSeen* prof = nullptr;
    // The last PROF wins, because a later one replaces the table read before. The pointer stays
    // valid only while nothing is added to chunks.
    for (const ChunkSeen& chunk : checker.chunks) {
        if (Tag(chunk.tag) == YAFA_TAG_PROF) prof = &chunk;
    }
    // The last chunk collected is taken as the BODY, so the order in which the reader reports
    // chunks must be kept.
    CheckBody(raw, *anim, checker.chunks.back(), prof, checker);
    // Only CheckBody can have refused by now, and it does so when the frames cannot be found, so
    // decoding them would be pointless.
    if (!result.refused()) {
        CheckFrames(*anim, drgb, look, checker);
        // What no frame reads, S404 blocks included (they take 16 bytes past their frame).
        const uint64_t bodyEnd = uint64_t(uint32_t(anim->bodyStart)) + checker.chunks.back().size;
        // Asked again after decoding: once a frame has been refused, the later ones may not have
        // been read, and their bytes would wrongly be called unused.
        if (!result.refused() && checker.readEnd() < bodyEnd) {
            checker.Depart(checker.readEnd(), Count(bodyEnd - checker.readEnd(), "byte") +
                                                  " of the BODY after the last frame are never read");
        }
    }
    CloseAnim(anim);
    // Findings come in the order of the checks and are put in file order here. The stable sort
    // keeps those at the same offset in the order they were made.
    std::stable_sort(result.findings.begin(), result.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.offset < b.offset; });
    return result;
}

}  // namespace yafa::tool
