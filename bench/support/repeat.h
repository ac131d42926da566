// Timing shared by the benches: the measuring thread's CPU time and the median of repeated runs,
// so that other load on a shared host moves the figures little.
#pragma once

#include <algorithm>
#include <ctime>
#include <vector>

namespace bench {

// CPU time of this thread: time spent waiting for a core does not count.
inline timespec threadTime()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t;
}

// The same in seconds.
inline double threadSeconds()
{
    const timespec t = threadTime();
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The middle figure (the mean of the middle two for an even count); 0 for none.
inline double median(std::vector<double> figures)
{
    if (figures.empty())
        return 0;
    std::sort(figures.begin(), figures.end());
    size_t n = figures.size();
    return n % 2 ? figures[n / 2] : (figures[n / 2 - 1] + figures[n / 2]) / 2;
}

// Runs 'once' (which returns the thread seconds it measured) at least minRuns times and until
// the runs add up to minSeconds; returns the seconds of each run.
template <class Run> std::vector<double> repeatRuns(int minRuns, double minSeconds, Run once)
{
    std::vector<double> runs;
    double total = 0;
    while (int(runs.size()) < minRuns || total < minSeconds) {
        double s = once();
        runs.push_back(s);
        total += s;
    }
    return runs;
}

} // namespace bench
