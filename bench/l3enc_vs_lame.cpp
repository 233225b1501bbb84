// SPDX-License-Identifier: GPL-3.0-or-later
// Wall time of l3enc against the lame command, at 128 and 320 kbps (needs the Debian package
// "lame"):
// - serial: l3enc -threads 1 and lame on the same generated 60-second stereo WAV. Prints the
//   median wall time of RUNS runs of each and the ratio of the medians, l3enc over lame (target:
//   at most 1.05); on a machine whose speed drifts, the median of the ratios of back-to-back
//   pairs is the steadier figure.
// - parallel: l3enc (all cores it may use, and two cores through taskset) against lame, which
//   runs on one core, on a generated 4-minute stereo WAV. Prints the speed-up, lame's time over
//   l3enc's, against the aim (0.75 x cores up to 8 cores, 0.6 x cores up to 16) and the load
//   of the machine, which other work shares.
//   bench_l3enc [RUNS] [PARALLEL_RUNS]    (default 11 and 5)

#include <fcntl.h>
#include <sched.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

// A few tones with vibrato and some noise: busy enough to keep the psychoacoustic model working.
bool WriteTestWav(const std::string& path, int seconds)
{
    const int rate = 44100;
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    std::vector<float> block(2 * rate);
    std::uint32_t seed = 1;
    for (int s = 0; s < seconds; ++s) {
        for (int i = 0; i < rate; ++i) {
            const double t = s + double(i) / rate;
            seed = seed * 1664525u + 1013904223u;
            const double noise = double(seed >> 8) / double(1 << 24) - 0.5;
            const double vibrato = 1 + 0.01 * std::sin(2 * M_PI * 5 * t);
            const double left = 0.3 * std::sin(2 * M_PI * 220 * vibrato * t) +
                                0.2 * std::sin(2 * M_PI * 1760 * t) + 0.1 * noise;
            const double right = 0.3 * std::sin(2 * M_PI * 330 * vibrato * t) +
                                 0.15 * std::sin(2 * M_PI * 4400 * t) + 0.1 * noise;
            block[size_t(2 * i)] = float(left);
            block[size_t(2 * i + 1)] = float(right);
        }
        sf_writef_float(file, block.data(), rate);
    }
    return sf_close(file) == 0;
}

struct Timing
{
    double wall = -1; // seconds, negative when the run failed
    double cpu = -1;  // user + system seconds of the child
};

// One run with its output sent to /dev/null.
Timing TimeRun(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return {};
    int status = 0;
    rusage usage = {};
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    auto seconds = [](const timeval& tv) { return double(tv.tv_sec) + tv.tv_usec / 1e6; };
    return {std::chrono::duration<double>(end - start).count(),
            seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

std::string LoadAverage()
{
    char text[64] = {};
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(text, sizeof text, file))
            text[0] = 0;
        std::fclose(file);
    }
    std::string load(text);
    return load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1));
}

// The first two cores this process may use, as taskset's list, and how many it may use.
std::string TwoCores(int& usable)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    usable = CPU_COUNT(&set);
    std::string list;
    for (int cpu = 0, found = 0; cpu < CPU_SETSIZE && found < 2; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            list += (found++ ? "," : "") + std::to_string(cpu);
        }
    }
    return list;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    const int parallelRuns = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string l3enc = WAVQUILL_BIN_DIR "/l3enc";
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("bench_l3enc." + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string wav = (dir / "input.wav").string();
    const std::string out = (dir / "out.mp3").string();
    if (!WriteTestWav(wav, 60)) {
        std::fprintf(stderr, "bench_l3enc: cannot write %s\n", wav.c_str());
        return 1;
    }
    if (TimeRun({"lame", "--version"}).wall < 0) {
        std::fprintf(stderr, "bench_l3enc: the lame command is missing (Debian package 'lame')\n");
        fs::remove_all(dir);
        return 1;
    }

    std::printf("60 s stereo 44.1 kHz WAV, %d runs each, median wall time\n", runs);
    bool ok = true;
    for (int kbps : {128, 320}) {
        const std::vector<std::string> ours = {
            l3enc, wav, out, "-br", std::to_string(kbps * 1000), "-threads", "1"};
        const std::vector<std::string> theirs = {"lame", "-b", std::to_string(kbps), wav, out};
        // One untimed run each warms the page cache and the dynamic loader.
        TimeRun(ours);
        TimeRun(theirs);
        std::vector<double> wallOurs, wallTheirs, cpuOurs, cpuTheirs, pairs;
        bool failed = false;
        for (int i = 0; i < runs; ++i) {
            // Back to back, first one then the other, so drift in machine speed hits both alike.
            Timing a, b;
            if (i % 2 == 0) {
                a = TimeRun(ours);
                b = TimeRun(theirs);
            } else {
                b = TimeRun(theirs);
                a = TimeRun(ours);
            }
            pairs.push_back(a.wall / b.wall);
            failed = failed || a.wall < 0 || b.wall < 0;
            wallOurs.push_back(a.wall);
            wallTheirs.push_back(b.wall);
            cpuOurs.push_back(a.cpu);
            cpuTheirs.push_back(b.cpu);
        }
        if (failed) {
            std::fprintf(stderr, "bench_l3enc: an encoder run failed at %d kbps\n", kbps);
            ok = false;
            continue;
        }
        const double wa = Median(wallOurs), wb = Median(wallTheirs);
        const double ca = Median(cpuOurs), cb = Median(cpuTheirs);
        std::printf("%3d kbps: l3enc -br %d -threads 1 %.3f s, lame -b %d %.3f s: ratio %.3f "
                    "(CPU time %.3f, median of back-to-back pairs %.3f)\n",
                    kbps, kbps * 1000, wa, kbps, wb, wa / wb, ca / cb, Median(pairs));
    }

    const std::string longWav = (dir / "long.wav").string();
    if (!WriteTestWav(longWav, 240)) {
        std::fprintf(stderr, "bench_l3enc: cannot write %s\n", longWav.c_str());
        fs::remove_all(dir);
        return 1;
    }
    int cores = 0;
    const std::string two = TwoCores(cores);
    auto aim = [](int n) { return n <= 8 ? 0.75 * n : 0.6 * n; };
    std::printf("\n4-minute stereo 44.1 kHz WAV, %d runs each, median wall time; load average "
                "before: %s\n",
                parallelRuns, LoadAverage().c_str());
    for (int kbps : {128, 320}) {
        const std::string br = std::to_string(kbps * 1000);
        const std::vector<std::string> lame = {"lame", "-b", std::to_string(kbps), longWav, out};
        const std::vector<std::string> all = {l3enc, longWav, out, "-br", br};
        const std::vector<std::string> pair = {"taskset", "-c", two,   l3enc,
                                               longWav,   out,  "-br", br};
        TimeRun(all);
        std::vector<double> lameTimes, allTimes, pairTimes;
        for (int i = 0; i < parallelRuns; ++i) {
            lameTimes.push_back(TimeRun(lame).wall);
            allTimes.push_back(TimeRun(all).wall);
            pairTimes.push_back(TimeRun(pair).wall);
        }
        if (*std::min_element(lameTimes.begin(), lameTimes.end()) < 0 ||
            *std::min_element(allTimes.begin(), allTimes.end()) < 0 ||
            *std::min_element(pairTimes.begin(), pairTimes.end()) < 0) {
            std::fprintf(stderr, "bench_l3enc: an encoder run failed at %d kbps\n", kbps);
            ok = false;
            continue;
        }
        const double l = Median(lameTimes), a = Median(allTimes), p = Median(pairTimes);
        std::printf("%3d kbps: lame -b %d %.3f s; l3enc on %d cores %.3f s: speed-up %.2f (aim "
                    "%.2f, %.2f x cores); on 2 cores %.3f s: speed-up %.2f (aim %.2f)\n",
                    kbps, kbps, l, cores, a, l / a, aim(cores), l / a / cores, p, l / p, aim(2));
    }
    std::printf("load average after: %s\n", LoadAverage().c_str());
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
