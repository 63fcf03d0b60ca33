// The copy for the web on arbitrary bytes: the QuickTime/MP4 demuxer over the module's own
// reader, the streams chosen and copied packet by packet into an MP4, and the muxer's second
// pass over its own temporary file when it moves the index to the front.
//
// Input: the file. Every input leaves either a whole copy, which reads back as an MP4 with no
// location and a size that is the one reported, or a failure naming the file with nothing
// left behind: no copy, no temporary file. Half of the inputs (by their last byte) are
// copied over a copy already there, which a failure must leave as it was.
//
// The copies are written to a folder in RAM (/dev/shm/fotolist-fuzz-<pid>/remux). The seeds
// in fuzz/corpus/remux are the tests' smallest videos (tests/data/video).
#include "fuzzcommon.h"
#include "video/video.h"

#include <QDir>
#include <QFile>

using namespace fotolist;
using fuzzcommon::fail;

namespace {

const QString &folder()
{
    static const QString made = fuzzcommon::scratchFolder(QStringLiteral("remux"));
    return made;
}

QStringList entries()
{
    return QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                    | QDir::NoDotAndDotDot);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString name = QStringLiteral("fuzz.mov");
    const QString target = folder() + QStringLiteral("/fuzz.mp4");
    const QByteArray earlier("the copy of an earlier run");
    const bool over = size > 0 && (data[size - 1] & 1) != 0;
    QFile::remove(target);
    if (over) {
        QFile old(target);
        if (!old.open(QIODevice::WriteOnly) || old.write(earlier) != earlier.size())
            fail("cannot write the earlier copy", target);
    }

    const video::RemuxResult result = video::remuxDataForWeb(bytes, name, target);
    if (result.ok != (result.failure == video::RemuxFailure::None))
        fail("a copy's result and its failure disagree", result.error);
    if (entries() != QStringList {QStringLiteral("fuzz.mp4")} && (result.ok || over))
        fail("a copy left other files beside it", entries().join(QLatin1Char(' ')));
    if (!result.ok) {
        if (result.error.isEmpty() || !result.error.contains(name))
            fail("a copy refused without a message naming its source", result.error);
        if (result.failure != video::RemuxFailure::Source)
            fail("a copy into RAM failed for another reason than its source", result.error);
        if (over) {
            QFile old(target);
            if (!old.open(QIODevice::ReadOnly) || old.readAll() != earlier)
                fail("a failed copy changed the copy there");
        } else if (!entries().isEmpty()) {
            fail("a failed copy left a file behind", entries().join(QLatin1Char(' ')));
        }
        return 0;
    }
    if (QFileInfo(target).size() != result.bytes)
        fail("a copy whose size is not the one reported");
    video::VideoInfo info;
    const DecodeResult again = video::probeVideoFile(target, &info);
    if (!again.ok())
        fail("a copy that does not read back", again.error);
    if (info.container != QLatin1String("mp4") || info.hasLocation)
        fail("a copy that is no MP4 or carries a location");
    return 0;
}
