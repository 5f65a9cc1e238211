#pragma once
// How many processors an extraction may really keep busy: a player's
// laptop has two to four, a container or a `taskset` fewer than the machine
// reports, and a thread more than there are processors only waits for one.
#include <optional>
#include <string>

namespace unzipcpus {

// The processors this process may run on (its affinity mask), no more than
// the CPU quota of its cgroups allows (rounded up); at least 1.
unsigned Usable();

// The tightest CPU quota, in processors, of the cgroups that `cgroups` (the
// text of /proc/self/cgroup) names, read below the mounts that `mountinfo`
// (the text of /proc/self/mountinfo) lists: cgroup v2's cpu.max and v1's
// cpu.cfs_quota_us over cpu.cfs_period_us, for each cgroup and those above
// it. Nothing when no quota is set or none can be read.
std::optional<double> QuotaCpus(const std::string& mountinfo, const std::string& cgroups);

} // namespace unzipcpus
