// The plugin as Qt applications meet it: found on the plug-in path by
// QImageReader and QMovie, on files, sequential devices and random bytes.
// Every frame and delay is compared with libyafa's own.
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMovie>
#include <QRandomGenerator>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <yafa/yafa.h>

namespace {

const QString kFixtures = QStringLiteral(YAFA_QT_FIXTURES);

// The fixtures that open (refused-* are those that must not).
QStringList AnimationPaths() {
    QStringList paths;
    for (const QString& name : QDir(kFixtures).entryList({"*.yafa"}, QDir::Files, QDir::Name)) {
        if (!name.startsWith("refused-")) paths << kFixtures + "/" + name;
    }
    return paths;
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Reference {
    explicit Reference(const QString& path) : yafa(yafa_open_path(path.toLocal8Bit().constData(), nullptr, 0)) {}
    ~Reference() {
        if (yafa != nullptr) yafa_close(yafa);
    }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    int frames() const { return int(yafa_frame_count(yafa)); }
    int delay(int frame) const { return int(yafa_frame_delay_ms(yafa, uint32_t(frame))); }
    QSize size() const { return {int(yafa_width(yafa)), int(yafa_height(yafa))}; }
    // Frame i as RGBA rows, or a null image when libyafa cannot decode it.
    QImage frame(int i) const {
        QImage image(size(), QImage::Format_RGBA8888);
        if (!yafa_frame_rgba(yafa, uint32_t(i), image.bits(), size_t(image.bytesPerLine()))) return {};
        return image;
    }

    yafa_animation* yafa;
};

::testing::AssertionResult SamePixels(const QImage& got, const QImage& want) {
    if (got.size() != want.size()) return ::testing::AssertionFailure() << "size differs";
    const QImage a = got.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < want.height(); ++y) {
        if (std::memcmp(a.constScanLine(y), want.constScanLine(y), size_t(want.width()) * 4) != 0) {
            return ::testing::AssertionFailure() << "row " << y << " differs";
        }
    }
    return ::testing::AssertionSuccess();
}

// Reads on through the reader, frame by frame, as QMovie does.
void ExpectEveryFrame(QImageReader& reader, const Reference& ref) {
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    EXPECT_EQ(reader.format(), "yafa");
    EXPECT_EQ(reader.imageCount(), ref.frames());
    EXPECT_EQ(reader.size(), ref.size());
    EXPECT_EQ(reader.supportsAnimation(), ref.frames() > 1);
    EXPECT_EQ(reader.loopCount(), -1);
    for (int i = 0; i < ref.frames(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        ASSERT_TRUE(reader.canRead());
        const QImage image = reader.read();
        const QImage want = ref.frame(i);
        // A frame that cannot be decoded is the reader's ordinary failure, and the next one follows.
        if (want.isNull()) {
            EXPECT_TRUE(image.isNull());
        } else {
            EXPECT_TRUE(SamePixels(image, want));
        }
        EXPECT_EQ(reader.currentImageNumber(), i);
        EXPECT_EQ(reader.nextImageDelay(), ref.delay(i));
    }
    EXPECT_FALSE(reader.canRead());
    EXPECT_TRUE(reader.read().isNull());
}

// A device that cannot seek, handing out a few hundred bytes a read, as a
// pipe or a socket does.
class SequentialDevice : public QIODevice {
public:
    explicit SequentialDevice(QByteArray bytes) : bytes_(std::move(bytes)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return bytes_.size() - at_ + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 max) override {
        const qint64 n = std::min<qint64>({max, 333, bytes_.size() - at_});
        std::memcpy(data, bytes_.constData() + at_, size_t(n));
        at_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray bytes_;
    qint64 at_ = 0;
};

TEST(QtPlugin, QtListsTheFormatAndItsMimeType) {
    EXPECT_TRUE(QImageReader::supportedImageFormats().contains("yafa"));
    EXPECT_TRUE(QImageReader::supportedMimeTypes().contains("video/x-yafa"));
    EXPECT_TRUE(QMovie::supportedFormats().contains("yafa"));
}

TEST(QtPlugin, AReaderOnAFileGivesEveryFrameAndDelayAsLibyafa) {
    const QStringList paths = AnimationPaths();
    ASSERT_GE(paths.size(), 10);
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        Reference ref(path);
        ASSERT_NE(ref.yafa, nullptr);
        QImageReader reader(path);
        ExpectEveryFrame(reader, ref);
    }
}

TEST(QtPlugin, ASequentialDeviceIsFoundByItsBytesAndReadWhole) {
    for (const QString& path : AnimationPaths()) {
        SCOPED_TRACE(path.toStdString());
        Reference ref(path);
        SequentialDevice device(FileBytes(path));
        QImageReader reader(&device);
        ExpectEveryFrame(reader, ref);
    }
}

TEST(QtPlugin, JumpsReadTheFramesAskedForInAnyOrder) {
    const QString path = kFixtures + "/sample.yafa";
    Reference ref(path);
    QImageReader reader(path);
    for (int i : {5, 2, 23, 0, 13, 12, 1}) {
        SCOPED_TRACE("frame " + std::to_string(i));
        ASSERT_TRUE(reader.jumpToImage(i));
        EXPECT_TRUE(SamePixels(reader.read(), ref.frame(i)));
        EXPECT_EQ(reader.currentImageNumber(), i);
        EXPECT_EQ(reader.nextImageDelay(), ref.delay(i));
    }
    EXPECT_FALSE(reader.jumpToImage(24));
    EXPECT_FALSE(reader.jumpToImage(-1));
}

TEST(QtPlugin, AMovieShowsEveryFrameWithItsDelay) {
    for (const QString& path : AnimationPaths()) {
        SCOPED_TRACE(path.toStdString());
        Reference ref(path);
        QMovie movie(path);
        ASSERT_TRUE(movie.isValid());
        EXPECT_EQ(movie.frameCount(), ref.frames());
        EXPECT_EQ(movie.loopCount(), -1);
        for (int i = 0; i < ref.frames(); ++i) {
            if (ref.frame(i).isNull()) break;  // the movie stops at a frame that cannot be decoded
            SCOPED_TRACE("frame " + std::to_string(i));
            QElapsedTimer decoding;
            decoding.start();
            ASSERT_TRUE(movie.jumpToFrame(i));
            const int spent = int(decoding.elapsed());
            EXPECT_TRUE(SamePixels(movie.currentImage(), ref.frame(i)));
            // QMovie takes the time the frame took to read off its delay.
            EXPECT_LE(movie.nextFrameDelay(), ref.delay(i));
            EXPECT_GE(movie.nextFrameDelay(), ref.delay(i) - spent - 1);
        }
    }
}

// Played by its own clock from a device that cannot seek, ten times as fast.
TEST(QtPlugin, AMoviePlaysASequentialDeviceFrameAfterFrame) {
    const QString path = kFixtures + "/sample.yafa";
    Reference ref(path);
    SequentialDevice device(FileBytes(path));
    QMovie movie(&device);
    movie.setSpeed(1000);
    std::vector<int> shown;
    QObject::connect(&movie, &QMovie::frameChanged, [&](int frame) {
        shown.push_back(frame);
        EXPECT_TRUE(SamePixels(movie.currentImage(), ref.frame(frame))) << "frame " << frame;
        if (int(shown.size()) == ref.frames()) movie.stop();
    });
    movie.start();
    QElapsedTimer timer;
    timer.start();
    while (movie.state() == QMovie::Running && timer.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    ASSERT_EQ(int(shown.size()), ref.frames());
    for (int i = 0; i < ref.frames(); ++i) EXPECT_EQ(shown[size_t(i)], i);
}

// Through the plugin by name, as when an application asks for the format:
// each outcome is frames or the reader's ordinary failure, never a crash.
int ReadAllAsYafa(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "yafa");
    int images = 0;
    for (int i = 0; i < 64 && reader.canRead(); ++i) images += reader.read().isNull() ? 0 : 1;
    return images;
}

TEST(QtPlugin, RefusedDamagedAndRandomBytesGiveNullImages) {
    for (const char* name : {"refused-ilbm", "refused-mode5", "refused-no-body", "refused-text", "refused-empty"}) {
        SCOPED_TRACE(name);
        const QString path = kFixtures + "/" + name + ".yafa";
        QImageReader reader(path);
        EXPECT_TRUE(reader.read().isNull());
        EXPECT_FALSE(reader.canRead());
        EXPECT_EQ(ReadAllAsYafa(FileBytes(path)), 0);
        EXPECT_FALSE(QMovie(path).isValid());
    }
    QRandomGenerator random(19);
    for (int round = 0; round < 50; ++round) {
        QByteArray noise(4096, '\0');
        for (char& c : noise) c = char(random.bounded(256));
        QBuffer buffer(&noise);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        EXPECT_FALSE(reader.canRead());
        EXPECT_TRUE(reader.read().isNull());
        EXPECT_EQ(ReadAllAsYafa(noise), 0);
    }
    const QByteArray sample = FileBytes(kFixtures + "/sample.yafa");
    ASSERT_FALSE(sample.isEmpty());
    for (int length = 0; length < 200; ++length) EXPECT_EQ(ReadAllAsYafa(sample.left(length)), 0) << length;
    for (int round = 0; round < 300; ++round) {
        QByteArray changed = sample;
        if (round % 3 == 0) changed.truncate(1 + int(random.bounded(int(sample.size()) - 1)));
        for (int k = 0; k <= round % 8; ++k) changed[int(random.bounded(int(changed.size())))] = char(random.bounded(256));
        ReadAllAsYafa(changed);
    }
}

}  // namespace

// Qt 5's offscreen platform never frees its screen and cursor: the leak
// checker is told of them (by their full stacks), and of nothing else.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:QGuiApplicationPrivate::createPlatformIntegration\n"; }
#endif

int main(int argc, char** argv) {
    // Headless: no display is needed to read images or play a movie.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    // The plugin as built, unless QT_PLUGIN_PATH names the one to test.
    if (qEnvironmentVariableIsEmpty("QT_PLUGIN_PATH")) QCoreApplication::addLibraryPath(QStringLiteral(YAFA_QT_PLUGIN_DIR));
    return RUN_ALL_TESTS();
}
