/*
 * Checks how many processors unpacking may use, seen from its two limits. The quota test feeds
 * QuotaCpus the text of a mount table and a cgroup list, with the quota files laid out in a
 * temporary folder, so no real cgroup is needed. The affinity test narrows the mask of the running
 * thread, asks Usable and puts the mask back.
 */
#include "core/UnzipCpus.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include <sched.h>

#include "support/TempDir.h"

using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Replaces `{T}` in text by the folder the fixture files lie in.
std::string InFixture(std::string text, const std::string& root) {
    // Each search starts from the beginning again, so this ends only as long as root does not
    // itself contain the placeholder.
    for (size_t at; (at = text.find("{T}")) != std::string::npos;) text.replace(at, 3, root);
    return text;
}

} // namespace

// The quota is read below the cgroup mounts that mountinfo lists, for the
// process's cgroup and every one above it; the tightest wins.
TEST(UnzipCpus, QuotaFromTheCgroupsOfTheProcess) {
    // The fourth field is the folder of the hierarchy that is mounted, the fifth is where it is
    // mounted, and the type follows the lone dash.
    const std::string v2Mount = "30 24 0:26 / {T}/v2 rw,nosuid,nodev - cgroup2 cgroup2 rw,nsdelegate\n";
    // Under v1 each controller has its own hierarchy. A quota file below the memory mount must
    // therefore be ignored, and the mount's folder name contains a comma.
    const std::string v1Mount =
        "35 25 0:31 / {T}/cpu,cpuacct rw,nosuid shared:9 - cgroup cgroup rw,cpu,cpuacct\n"
        "36 25 0:32 / {T}/memory rw,nosuid shared:10 - cgroup cgroup rw,memory\n";
    // An ordinary disk mount, which has to be passed over.
    const std::string other = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
    struct Case {
        const char* what;
        std::string mountinfo;
        std::string cgroup;
        std::map<std::string, std::string> files;
        // Quota divided by period: 25000 / 50000 is 0.5, tighter than the parent's 400000 / 100000
        // = 4. No value means no limit, which is also the result for "max", for -1 and for missing
        // files.
        std::optional<double> cpus;
    } cases[] = {
        {"v2", other + v2Mount, "0::/user.slice/app\n", {{"v2/user.slice/app/cpu.max", "150000 100000\n"}}, 1.5},
        {"v2 max", v2Mount, "0::/user.slice/app\n", {{"v2/user.slice/app/cpu.max", "max 100000\n"}}, std::nullopt},
        {"v2 nested, the parent tighter",
         v2Mount,
         "0::/user.slice/app\n",
         {{"v2/user.slice/cpu.max", "100000 100000\n"}, {"v2/user.slice/app/cpu.max", "300000 100000\n"}},
         1.0},
        {"v2 nested, the child tighter",
         v2Mount,
         "0::/a/b\n",
         {{"v2/cpu.max", "max 100000\n"}, {"v2/a/cpu.max", "400000 100000\n"}, {"v2/a/b/cpu.max", "25000 50000\n"}},
         0.5},
        {"v1",
         v1Mount,
         "5:memory:/docker/abc\n4:cpu,cpuacct:/docker/abc\n",
         {{"cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "200000\n"},
          {"cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"}},
         2.0},
        {"v1 unlimited",
         v1Mount,
         "4:cpu,cpuacct:/docker/abc\n",
         {{"cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "-1\n"}, {"cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"}},
         std::nullopt},
        {"v1 quota in the memory hierarchy only",
         v1Mount,
         "5:memory:/docker/abc\n4:cpu,cpuacct:/docker/abc\n",
         {{"memory/docker/abc/cpu.cfs_quota_us", "100000\n"}, {"memory/docker/abc/cpu.cfs_period_us", "100000\n"}},
         std::nullopt},
        {"v1 and v2 both: the tighter",
         v1Mount + v2Mount,
         "4:cpu,cpuacct:/g\n0::/g\n",
         {{"cpu,cpuacct/g/cpu.cfs_quota_us", "300000\n"},
          {"cpu,cpuacct/g/cpu.cfs_period_us", "100000\n"},
          {"v2/g/cpu.max", "250000 100000\n"}},
         2.5},
        // A container sees its own cgroup as the root of the mount.
        {"container-rooted mount",
         "40 30 0:26 /docker/abc {T}/cg ro,nosuid - cgroup2 cgroup rw\n",
         "0::/docker/abc\n",
         {{"cg/cpu.max", "50000 100000\n"}},
         0.5},
        {"container-rooted mount, the process in a cgroup below",
         "40 30 0:26 /docker/abc {T}/cg ro,nosuid - cgroup2 cgroup rw\n",
         "0::/docker/abc/worker\n",
         {{"cg/cpu.max", "max 100000\n"}, {"cg/worker/cpu.max", "120000 100000\n"}},
         1.2},
        {"the process outside the mounted folder",
         "40 30 0:26 /docker/abc {T}/cg ro,nosuid - cgroup2 cgroup rw\n",
         "0::/docker/abcdef\n",
         {{"cg/cpu.max", "50000 100000\n"}},
         std::nullopt},
        {"no cgroup mounted", other, "0::/user.slice\n", {}, std::nullopt},
        {"no quota file", v2Mount, "0::/user.slice\n", {}, std::nullopt},
        {"nothing to read", "", "", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        for (auto& [name, text] : c.files) WriteFile(tmp / name, text);
        // The mounted folder is taken off the front of the process's path: with /docker/abc
        // mounted, /docker/abc/worker reads cg/worker/cpu.max. /docker/abcdef shares the letters
        // but lies outside, so whole path parts have to be compared.
        EXPECT_EQ(c.cpus, unzipcpus::QuotaCpus(InFixture(c.mountinfo, tmp.path()), c.cgroup));
    }
}

// The calling thread's affinity mask bounds the count.
TEST(UnzipCpus, UsableFollowsTheAffinityMask) {
    cpu_set_t saved;
    // Pid 0 means the calling thread. The full mask is kept so that it can be restored.
    ASSERT_EQ(0, sched_getaffinity(0, sizeof saved, &saved));
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved)) allowed.push_back(cpu);
    // An upper bound, not an equality, because a quota on the machine running the test may lower
    // the count further.
    EXPECT_LE(unzipcpus::Usable(), allowed.size());
    for (size_t count : {size_t{1}, size_t{2}}) {
        // With one processor allowed, the round for two is skipped.
        if (allowed.size() < count) continue;
        SCOPED_TRACE(count);
        cpu_set_t set;
        CPU_ZERO(&set);
        // Chosen from the processors already allowed, whose numbers need not start at 0.
        for (size_t i = 0; i < count; ++i) CPU_SET(allowed[i], &set);
        ASSERT_EQ(0, sched_setaffinity(0, sizeof set, &set));
        const unsigned usable = unzipcpus::Usable();
        // Restored right after the question and before the checks, so later tests do not inherit
        // the narrow mask.
        ASSERT_EQ(0, sched_setaffinity(0, sizeof saved, &saved));
        // Even a quota below one processor has to leave one to work with.
        EXPECT_GE(usable, 1u);
        EXPECT_LE(usable, count);
    }
}
