#include "yafa_handler.h"

#include <algorithm>

#include <QImage>
#include <QRect>
#include <QSize>
#include <QVariant>

#include <yafa/yafa.h>

namespace {

constexpr qint64 kChunk = 1 << 16;
// The largest file read: beyond it a viewer is better served by a refusal
// than by gigabytes held for one image.
constexpr quint64 kLargestFile = quint64(1) << 30;
// How long a sequential device may leave the rest of a file unsent.
constexpr int kWaitMs = 5000;

quint64 FormEnd(const QByteArray& head) {
    const auto byte = [&head](int i) { return quint64(quint8(head[i])); };
    const quint64 size = byte(4) << 24 | byte(5) << 16 | byte(6) << 8 | byte(7);
    return 8 + size + (size & 1);
}

// The device's bytes up to the end of the IFF FORM that starts there: what
// follows is no part of the file.
bool ReadForm(QIODevice* device, QByteArray& out) {
    const QByteArray head = device->peek(12);
    if (head.size() < 12 || !head.startsWith("FORM") || head.mid(8, 4) != "YAFA") return false;
    const quint64 end = FormEnd(head);
    if (end > kLargestFile) return false;
    while (quint64(out.size()) < end) {
        const QByteArray chunk = device->read(std::min<qint64>(kChunk, qint64(end) - qint64(out.size())));
        if (chunk.isEmpty()) {
            if (device->isSequential() && device->waitForReadyRead(kWaitMs)) continue;
            break;
        }
        out += chunk;
    }
    return true;
}

}  // namespace

YafaHandler::~YafaHandler() {
    if (yafa_ != nullptr) yafa_close(yafa_);
}

bool YafaHandler::canRead(QIODevice* device) {
    if (device == nullptr) return false;
    const QByteArray head = device->peek(12);
    return head.size() == 12 && head.startsWith("FORM") && head.mid(8, 4) == "YAFA";
}

bool YafaHandler::Open() const {
    if (state_ != State::Unread) return state_ == State::Open;
    state_ = State::Refused;
    if (device() == nullptr || !ReadForm(device(), bytes_)) return false;
    yafa_ = yafa_open_memory(bytes_.constData(), size_t(bytes_.size()), nullptr, 0);
    if (yafa_ == nullptr || yafa_frame_count(yafa_) == 0 || yafa_frame_count(yafa_) > uint32_t(INT_MAX) ||
        yafa_width(yafa_) > uint32_t(INT_MAX) || yafa_height(yafa_) > uint32_t(INT_MAX)) {
        return false;
    }
    state_ = State::Open;
    return true;
}

// Opens the animation, so that a file that starts well but cannot be read
// is refused here already.
bool YafaHandler::canRead() const {
    if (!Open() || next_ >= imageCount()) return false;
    setFormat("yafa");
    return true;
}

bool YafaHandler::read(QImage* image) {
    if (!Open() || next_ >= imageCount()) return false;
    const int frame = next_++;
    current_ = frame;
    const QSize size(int(yafa_width(yafa_)), int(yafa_height(yafa_)));
    QImage out;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Within the reader's allocation limit, as every image Qt reads.
    if (!allocateImage(size, QImage::Format_RGBX8888, &out)) return false;
#else
    out = QImage(size, QImage::Format_RGBX8888);
    if (out.isNull()) return false;
#endif
    if (!yafa_frame_rgba(yafa_, uint32_t(frame), out.bits(), size_t(out.bytesPerLine()))) return false;
    *image = out;
    return true;
}

bool YafaHandler::supportsOption(ImageOption option) const {
    return option == Size || option == Animation || option == ImageFormat;
}

QVariant YafaHandler::option(ImageOption option) const {
    if (!Open()) return {};
    switch (option) {
    case Size:
        return QSize(int(yafa_width(yafa_)), int(yafa_height(yafa_)));
    case Animation:
        return yafa_frame_count(yafa_) > 1;
    case ImageFormat:
        return QImage::Format_RGBX8888;
    default:
        return {};
    }
}

int YafaHandler::imageCount() const { return Open() ? int(yafa_frame_count(yafa_)) : 0; }

int YafaHandler::loopCount() const {
    // Players loop YAFA files for ever; one with no time to show plays once,
    // rather than keep a movie turning over as fast as it can.
    if (!Open()) return 0;
    return yafa_total_ms(yafa_) > 0 ? -1 : 0;
}

int YafaHandler::nextImageDelay() const {
    if (!Open()) return 0;
    const uint32_t delay = yafa_frame_delay_ms(yafa_, uint32_t(std::max(current_, 0)));
    return int(std::min<uint32_t>(delay, uint32_t(INT_MAX)));
}

int YafaHandler::currentImageNumber() const { return current_; }

bool YafaHandler::jumpToImage(int imageNumber) {
    if (imageNumber < 0 || imageNumber >= imageCount()) return false;
    next_ = imageNumber;
    return true;
}

bool YafaHandler::jumpToNextImage() { return jumpToImage(next_ + 1); }

QRect YafaHandler::currentImageRect() const {
    return Open() ? QRect(0, 0, int(yafa_width(yafa_)), int(yafa_height(yafa_))) : QRect();
}
