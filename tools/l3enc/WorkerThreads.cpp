// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkerThreads.h"

#include "Interrupt.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>

#include <new>
#include <system_error>

namespace {

// Each worker's deepest use of its stack, in libmp3lame, is far below this.
constexpr size_t kStackBytes = size_t(2) << 20;

} // namespace

bool HaveRoom(size_t bytes)
{
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return false;
    munmap(p, bytes);
    return true;
}

int WorkerThreads::start(int count, size_t room, const std::function<void()>& body)
{
    // Interrupts go to the main thread; the workers inherit the blocked mask.
    InterruptBlocker block;
    // The workers allocate little, and each arena of their own would reserve 64 MiB of address
    // space.
    mallopt(M_ARENA_MAX, 1);
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
        if (pthread_attr_setstacksize(&attributes, kStackBytes) == 0)
            pthread_setattr_default_np(&attributes);
        pthread_attr_destroy(&attributes);
    }
    m_threads.reserve(m_threads.size() + size_t(count));
    try {
        for (int i = 0; i < count; ++i) {
            if (!HaveRoom(kStackBytes + room))
                break;
            m_threads.emplace_back(body);
        }
    } catch (const std::system_error&) {
        // Fewer threads than asked for: the caller plans for those that run.
    } catch (const std::bad_alloc&) {
    }
    return int(m_threads.size());
}

void WorkerThreads::join()
{
    for (std::thread& t : m_threads)
        t.join();
    m_threads.clear();
}
