// Reads YAFA animations for QImageReader and QMovie: the device is read
// whole on first use (frames are found through tables anywhere in the file,
// and sequential devices cannot seek back), then frames come in any order.
#pragma once

#include <QByteArray>
#include <QImageIOHandler>

struct yafa_animation;

class YafaHandler : public QImageIOHandler {
public:
    YafaHandler() = default;
    ~YafaHandler() override;
    YafaHandler(const YafaHandler&) = delete;
    YafaHandler& operator=(const YafaHandler&) = delete;

    // Whether the device's next bytes start a YAFA file; nothing is consumed.
    static bool canRead(QIODevice* device);

    bool canRead() const override;
    bool read(QImage* image) override;
    bool supportsOption(ImageOption option) const override;
    QVariant option(ImageOption option) const override;

    int imageCount() const override;
    int loopCount() const override;
    int nextImageDelay() const override;
    int currentImageNumber() const override;
    bool jumpToImage(int imageNumber) override;
    bool jumpToNextImage() override;
    QRect currentImageRect() const override;

private:
    enum class State { Unread, Open, Refused };

    // Reads and opens the device once; false when it holds no animation.
    bool Open() const;

    mutable State state_ = State::Unread;
    mutable QByteArray bytes_;  // what yafa_ reads from
    mutable yafa_animation* yafa_ = nullptr;
    int next_ = 0;      // the image read() gives next
    int current_ = -1;  // the image read() gave last
};
