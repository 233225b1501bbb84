// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The threads of a parallel encode: started with interrupts blocked (they go to the main thread),
// small stacks and one malloc arena, as many as can be had up to the number asked for.

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

// Whether `bytes` of address space can be had now (mapped, never touched, given back).
bool HaveRoom(size_t bytes);

class WorkerThreads
{
public:
    WorkerThreads() = default;
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;
    // The threads must have been told to end.
    ~WorkerThreads() { join(); }

    // Starts up to `count` threads running `body`, each while `room` bytes of address space are
    // left; returns how many run.
    int start(int count, size_t room, const std::function<void()>& body);
    void join();

private:
    std::vector<std::thread> m_threads;
};
