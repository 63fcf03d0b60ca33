#pragma once

#include <QtGlobal>

namespace fotolist {

namespace memorylimits {

// The process's limit on its address space (ulimit -v, prlimit --as), in bytes; 0 when there is
// none.
qint64 addressSpaceLimit();

// The address space the process has mapped now, in bytes; 0 where the system does not say.
qint64 addressSpaceInUse();

// What the process may still map: the address-space limit less what is mapped now, the memory
// of its control group (cgroup v2 memory.max) less what the group uses, and the machine's
// physical memory, the least of them; 0 when none is known.
qint64 memoryLeft();

// The stack each new thread reserves, in bytes.
qint64 threadStackBytes();

// Sets the allocator up for a program that decodes pictures on many threads: large blocks are
// mapped for themselves and given back when freed, and under a limit on the address space the
// threads share two heaps instead of reserving 64 MiB of it each (at 15 threads that alone is
// a gigabyte). Call once, first thing in main.
void fitAllocatorToLimits();

} // namespace memorylimits

} // namespace fotolist
