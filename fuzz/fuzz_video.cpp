// The container reading of videos on arbitrary bytes, from memory through the module's own
// AVIOContext: the probe (the QuickTime/MP4 demuxer, the display matrix, the tags), then the
// poster frame (seeking to the keyframe, decoding it on one thread, turning it upright).
//
// Input: the file. As in fuzz_image, pixels make an execution slow, not bytes: a poster
// whose frames the header says are larger than PosterBudget pixels is not decoded (the
// header's refusal of sizes beyond the picture limit is still tried on every input).
//
// The seeds in fuzz/corpus/video are copies of the tests' videos (tests/data/video, made by
// tools/make-video-fixtures.sh): H.264 turned and mirrored, QuickTime with sound, timecode,
// chapter and tags, HEVC, MPEG-4 part 2 with PCM, a Live Photo's motion, and one broken off.
#include "fuzzcommon.h"
#include "video/video.h"

using namespace fotolist;
using fuzzcommon::fail;

namespace {

constexpr qint64 PosterBudget = 512 * 512;

class CheckingSink : public DecodeSink {
public:
    int start(const DecodeResult &picture, int width, int height, const QByteArray &) override
    {
        if (width <= 0 || height <= 0 || width != picture.width || height != picture.height)
            fail("a poster started with another size than its result");
        m_width = width;
        m_height = height;
        return height;
    }
    void take(const RgbRows &rows, int available) override
    {
        if (available != m_height || !rows.base)
            fail("a poster handed on part of its rows");
        // Touch the first and last pixel: a row that is not there is caught by ASan.
        volatile std::uint8_t sum = rows.row(0)[0];
        sum = std::uint8_t(sum + rows.row(m_height - 1)[std::size_t(m_width) * 3 - 1]);
        (void)sum;
        taken = true;
    }
    bool taken = false;

private:
    int m_width = 0;
    int m_height = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString name = QStringLiteral("fuzz.mp4");
    video::VideoInfo info;
    const DecodeResult probed = video::probeVideo(bytes, name, &info);
    if (!probed.ok()) {
        if (probed.error.isEmpty() || !probed.error.contains(name))
            fail("a video refused without a message naming it", probed.error);
        return 0;
    }
    if (info.orientation < 1 || info.orientation > 8 || info.width <= 0 || info.height <= 0
        || info.videoStream < 0 || info.videoStream >= info.streams.size())
        fail("a probe that succeeded with a size or turn out of range");
    if (qint64(info.codedWidth) * info.codedHeight > PosterBudget)
        return 0;
    CheckingSink sink;
    const DecodeResult poster = video::decodePoster(bytes, name, &sink);
    if (poster.ok() != sink.taken)
        fail("a poster's result and its rows disagree");
    if (!poster.ok() && (poster.error.isEmpty() || !poster.error.contains(name)))
        fail("a poster refused without a message naming it", poster.error);
    return 0;
}
