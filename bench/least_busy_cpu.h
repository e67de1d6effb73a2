#pragma once
// The core a benchmark's children run on: of those the benchmark may use, the least busy one.

#include <sched.h>
#include <time.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

// The cores this process may use, by number; all of 0..CPU_SETSIZE-1 should the set not be had.
inline std::vector<int> AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const bool known = ::sched_getaffinity(0, sizeof set, &set) == 0;
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (!known || CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

struct CoreTimes {
  unsigned long long idle = 0, total = 0;  ///< clock ticks since boot
};

// Per core, its idle (idle and waiting for I/O) and total time from /proc/stat; empty without it.
inline std::vector<CoreTimes> ReadCoreTimes() {
  std::vector<CoreTimes> cores;
  std::ifstream in("/proc/stat");
  std::string line;
  while (std::getline(in, line)) {
    int cpu = 0;
    if (std::sscanf(line.c_str(), "cpu%d ", &cpu) != 1 || cpu < 0) continue;
    std::istringstream fields(line.substr(line.find(' ')));
    CoreTimes times;
    unsigned long long value = 0;
    for (int k = 0; k < 8 && fields >> value; ++k) {  // user nice system idle iowait irq softirq steal
      times.total += value;
      if (k == 3 || k == 4) times.idle += value;
    }
    if (static_cast<std::size_t>(cpu) >= cores.size()) cores.resize(static_cast<std::size_t>(cpu) + 1);
    cores[static_cast<std::size_t>(cpu)] = times;
  }
  return cores;
}

struct CoreChoice {
  int cpu = 0;
  double idleShare = -1;  ///< its idle share over the look, or -1 when there was none to take
};

// The core every child runs on: of those this process may use, the one with the most idle time
// between two readings of /proc/stat a quarter of a second apart; without them, the last one.
inline CoreChoice LeastBusyCpu() {
  const std::vector<int> allowed = AllowedCpus();
  CoreChoice choice;
  choice.cpu = allowed.empty() ? 0 : allowed.back();
  const std::vector<CoreTimes> before = ReadCoreTimes();
  const timespec pause = {0, 250'000'000};
  ::nanosleep(&pause, nullptr);
  const std::vector<CoreTimes> after = ReadCoreTimes();
  unsigned long long mostIdle = 0;
  for (int cpu : allowed) {
    const auto at = static_cast<std::size_t>(cpu);
    if (at >= before.size() || at >= after.size()) continue;
    const unsigned long long idle = after[at].idle - before[at].idle;
    const unsigned long long total = after[at].total - before[at].total;
    if (total == 0 || (choice.idleShare >= 0 && idle <= mostIdle)) continue;
    mostIdle = idle;
    choice = {cpu, static_cast<double>(idle) / static_cast<double>(total)};
  }
  return choice;
}

}  // namespace bench
