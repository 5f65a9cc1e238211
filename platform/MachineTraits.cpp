/*
 * Asks the kernel, the C library and the processor for one trait at a time; the queries share no
 * state and cache nothing. A trait that cannot be read comes back as an empty string, zeros or a
 * default, not as a separate error. The Windows version is a constant, and the version check is
 * computed from it.
 */
#include "platform/MachineTraits.h"

#include <climits>
#include <cpuid.h>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace platform {

namespace {

// A file that cannot be opened gives an empty string, which MemoryFrom then takes as block size 0
// or as a block that is not online.
std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

std::string MachineTraits::ComputerName() {
    // The zeroed array and the size one short keep the name terminated even if gethostname cuts
    // it.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return std::string();
    return name;
}

int MachineTraits::ProcessorCount() {
    // Configured processors are counted, not those online, so taking one offline does not change
    // the result.
    long n = ::sysconf(_SC_NPROCESSORS_CONF);
    return n > 0 ? static_cast<int>(n) : 1;
}

InstalledMemory MachineTraits::MemoryFrom(const std::string& folder) {
    // Online memory blocks times the block size: the memory installed, not
    // what the kernel keeps for itself (which varies between boots).
    unsigned long long blockSize = std::strtoull(FirstLine(folder + "/block_size_bytes").c_str(), nullptr, 16);
    long long online = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            // Only "memory" followed by digits is a block: "memory12" passes, while "memory" alone
            // and names with other characters after it are skipped.
            if (name.size() <= 6 || name.compare(0, 6, "memory") != 0 ||
                name.find_first_not_of("0123456789", 6) != std::string::npos)
                continue;
            if (FirstLine(folder + "/" + name + "/online") == "1") ++online;
        }
        ::closedir(dir);
    }
    // A block size of "8000000" is hexadecimal for 134217728 bytes, or 131072 kilobytes; 64 blocks
    // online then give 8388608 kilobytes.
    if (blockSize > 0 && online > 0)
        return InstalledMemory{static_cast<int64_t>(blockSize / 1024) * online, true};

    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return InstalledMemory{};
    // totalram counts units of mem_unit bytes, so the product is needed to get bytes.
    return InstalledMemory{static_cast<int64_t>(info.totalram) * static_cast<int64_t>(info.mem_unit), false};
}

InstalledMemory MachineTraits::Memory() { return MemoryFrom("/sys/devices/system/memory"); }

std::string MachineTraits::CpuId() {
    // __get_cpuid leaves the registers untouched when the leaf is not supported, so the zeros set
    // here then give sixteen "0" digits.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __get_cpuid(1, &eax, &ebx, &ecx, &edx);
    char buf[17];
    std::snprintf(buf, sizeof buf, "%08X%08X", edx, eax);
    return buf;
}

std::string MachineTraits::MacAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::string();
    const sockaddr_ll* best = nullptr;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || (a->ifa_flags & IFF_LOOPBACK)) continue;
        // The C API hands a packet address as a generic one.
        auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        if (ll->sll_halen != 6) continue;
        if (!best || static_cast<unsigned>(ll->sll_ifindex) < static_cast<unsigned>(best->sll_ifindex)) best = ll;
    }
    std::string out;
    // best points into the list from getifaddrs, so the text must be made before the list is
    // freed.
    if (best) {
        char buf[18];
        const unsigned char* m = best->sll_addr;
        std::snprintf(buf, sizeof buf, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
        out = buf;
    }
    ::freeifaddrs(list);
    return out;
}

WindowsVersion MachineTraits::Windows() { return WindowsVersion{10, 0, 0}; }

bool MachineTraits::IsWindows8OrLater() {
    WindowsVersion v = Windows();
    // Windows 7 is 6.1 and Windows 8 is 6.2, hence the test for a minor above 1.
    return v.major > 6 || (v.major == 6 && v.minor > 1);
}

} // namespace platform
