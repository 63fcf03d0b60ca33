#pragma once

#include <mutex>
#include <thread>

// Waiting a moment without sleeping, for threads that hand each other small pieces of work:
// going to sleep on a lock or a condition and being woken costs a system call on each side,
// more than the few microseconds the other thread holds the lock or needs to finish.
namespace fotolist {

// One short pause of the processor in such a wait.
inline void pauseBriefly()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Takes a lock that is only ever held for moments: a few tries without sleeping first.
inline std::unique_lock<std::mutex> lockSoon(std::mutex &mutex)
{
    for (int i = 0; i < 100; ++i) {
        if (mutex.try_lock())
            return std::unique_lock<std::mutex>(mutex, std::adopt_lock);
        pauseBriefly();
    }
    return std::unique_lock<std::mutex>(mutex);
}

} // namespace fotolist
