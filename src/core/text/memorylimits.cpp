#include "text/memorylimits.h"

#include <QFile>
#include <algorithm>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace fotolist {

namespace memorylimits {

namespace {

// The first number in a small file of the system's, or -1.
qint64 numberIn(const char *path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = file.read(64).trimmed();
    bool ok = false;
    const qint64 value = text.split(' ').value(0).toLongLong(&ok);
    return ok ? value : -1;
}

qint64 pageSize()
{
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? size : 4096;
}

} // namespace

qint64 addressSpaceLimit()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    return qint64(std::min<rlim_t>(limit.rlim_cur, rlim_t(std::numeric_limits<qint64>::max())));
}

qint64 addressSpaceInUse()
{
    const qint64 pages = numberIn("/proc/self/statm");
    return pages > 0 ? pages * pageSize() : 0;
}

qint64 memoryLeft()
{
    qint64 left = 0;
    const auto least = [&left](qint64 bytes) {
        bytes = std::max<qint64>(bytes, 1);
        left = left == 0 ? bytes : std::min(left, bytes);
    };
    if (const qint64 limit = addressSpaceLimit())
        least(limit - addressSpaceInUse());
    // "max" reads as no number: no limit of the group.
    const qint64 group = numberIn("/sys/fs/cgroup/memory.max");
    if (group > 0)
        least(group - std::max<qint64>(numberIn("/sys/fs/cgroup/memory.current"), 0));
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    if (pages > 0)
        least(qint64(pages) * pageSize());
    return left;
}

qint64 threadStackBytes()
{
    struct rlimit limit;
    constexpr qint64 Default = qint64(8) << 20;
    if (::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return Default;
    return std::max<qint64>(qint64(limit.rlim_cur), 1 << 16);
}

void fitAllocatorToLimits()
{
#ifdef __GLIBC__
    // glibc would otherwise raise the bound for mapping a block to the largest block freed so
    // far, and the workers' large decoder buffers would settle in their per-thread heaps and
    // pile up there over a run.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    if (addressSpaceLimit() > 0)
        mallopt(M_ARENA_MAX, 2);
#endif
}

} // namespace memorylimits

} // namespace fotolist
