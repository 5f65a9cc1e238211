#pragma once
// Traits of this machine that make up the client's machine id. They are the
// closest stable Linux counterparts of what the Windows client read.
#include <cstdint>
#include <string>

namespace platform {

struct InstalledMemory {
    int64_t amount = 0;
    // The memory blocks the kernel reports give kilobytes; when they cannot
    // be read, the fallback (sysinfo) gives bytes, as the Windows client's
    // fallback did.
    bool inKilobytes = false;
};

struct WindowsVersion {
    int major = 0;
    int minor = 0;
    int build = 0;
};

class MachineTraits {
public:
    static std::string ComputerName();
    static int ProcessorCount();
    static InstalledMemory Memory();
    // The same from another sysfs memory folder (normally
    // /sys/devices/system/memory).
    static InstalledMemory MemoryFrom(const std::string& sysfsMemoryFolder);
    // CPUID leaf 1 as "%08X%08X": EDX, then EAX.
    static std::string CpuId();
    // "%02X-%02X-%02X-%02X-%02X-%02X" of the adapter with the lowest index
    // among those (loopback excluded) with a 6-byte address; empty when none.
    static std::string MacAddress();
    // The system the programs present themselves as: Windows 10.0, so that
    // every "Windows 8 or later" check holds.
    static WindowsVersion Windows();
    static bool IsWindows8OrLater();
};

} // namespace platform
