#include "core/UnzipCpus.h"

#include <algorithm>
#include <cmath>
#include <sched.h>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/RegularFile.h"

namespace unzipcpus {
namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
    return parts;
}

std::string ReadSmallFile(const std::string& path) {
    std::string text;
    platform::ReadRegularFile(path, text);
    return text;
}

// The quota that one cgroup folder sets, in processors.
std::optional<double> FolderQuota(const std::string& folder, bool v2) {
    std::istringstream in(v2 ? ReadSmallFile(folder + "/cpu.max")
                             : ReadSmallFile(folder + "/cpu.cfs_quota_us") + " " +
                                   ReadSmallFile(folder + "/cpu.cfs_period_us"));
    // "max" (v2) and -1 (v1) read as no quota.
    double quota = 0, period = 0;
    if (!(in >> quota >> period) || quota <= 0 || period <= 0) return std::nullopt;
    return quota / period;
}

// The tightest quota of the cgroup at `path` in a hierarchy mounted at
// `mountPoint` from its folder `mountRoot`, and of every cgroup above it.
std::optional<double> HierarchyQuota(const std::string& mountRoot, const std::string& mountPoint,
                                     std::string path, bool v2) {
    // A mount of a folder inside the hierarchy (a container's view) shows
    // only the cgroups below that folder.
    if (mountRoot != "/") {
        if (path.compare(0, mountRoot.size(), mountRoot) != 0 ||
            (path.size() > mountRoot.size() && path[mountRoot.size()] != '/'))
            return std::nullopt;
        path.erase(0, mountRoot.size());
    }
    std::optional<double> tightest;
    for (;;) {
        while (!path.empty() && path.back() == '/') path.pop_back();
        if (std::optional<double> quota = FolderQuota(mountPoint + path, v2); quota && (!tightest || *quota < *tightest))
            tightest = quota;
        if (path.empty()) return tightest;
        const size_t slash = path.rfind('/');
        path.erase(slash == std::string::npos ? 0 : slash);
    }
}

} // namespace

std::optional<double> QuotaCpus(const std::string& mountinfo, const std::string& cgroups) {
    // Each line of the cgroup file: "hierarchy:controllers:path", "0::path" for v2.
    std::string v2Path, cpuPath;
    bool hasV2 = false, hasCpu = false;
    for (const std::string& line : Split(cgroups, '\n')) {
        const size_t first = line.find(':'), second = line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::vector<std::string> names = Split(controllers, ',');
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            hasV2 = true;
            v2Path = line.substr(second + 1);
        } else if (std::find(names.begin(), names.end(), "cpu") != names.end()) {
            hasCpu = true;
            cpuPath = line.substr(second + 1);
        }
    }

    // Each mount: "id parent major:minor root mount-point options [tags] - type source super-options".
    std::optional<double> tightest;
    for (const std::string& line : Split(mountinfo, '\n')) {
        const std::vector<std::string> fields = Split(line, ' ');
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 5 || fields.end() - dash < 4) continue;
        const std::string& type = dash[1];
        const std::vector<std::string> options = Split(dash[3], ',');
        std::optional<double> quota;
        if (type == "cgroup2" && hasV2) quota = HierarchyQuota(fields[3], fields[4], v2Path, true);
        else if (type == "cgroup" && hasCpu && std::find(options.begin(), options.end(), "cpu") != options.end())
            quota = HierarchyQuota(fields[3], fields[4], cpuPath, false);
        if (quota && (!tightest || *quota < *tightest)) tightest = quota;
    }
    return tightest;
}

unsigned Usable() {
    cpu_set_t set;
    // A machine of more processors than the set holds: as many as it has.
    unsigned cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set))
                                                        : std::thread::hardware_concurrency();
    if (std::optional<double> quota =
            QuotaCpus(ReadSmallFile("/proc/self/mountinfo"), ReadSmallFile("/proc/self/cgroup"));
        quota && (cpus == 0 || *quota < cpus))
        cpus = static_cast<unsigned>(std::ceil(*quota));
    return std::max(cpus, 1u);
}

} // namespace unzipcpus
