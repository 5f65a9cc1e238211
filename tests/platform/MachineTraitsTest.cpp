/*
 * Checks the machine facts that MachineTraits reports. The memory test feeds it a made-up sysfs
 * tree in a temporary folder, so the sum is exact; the other test reads the real machine and can
 * therefore check only formats and lower bounds.
 */
#include <gtest/gtest.h>

#include <regex>

#include "platform/MachineTraits.h"
#include "support/TempDir.h"

using namespace platform;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(MachineTraitsTest, MemoryIsOnlineBlocksInKilobytesElseBytes) {
    TempDir tmp;
    WriteFile(tmp / "memory/block_size_bytes", "8000000\n");  // hexadecimal: 128 MiB
    WriteFile(tmp / "memory/memory0/online", "1\n");
    WriteFile(tmp / "memory/memory1/online", "0\n");
    WriteFile(tmp / "memory/memory12/online", "1\n");
    WriteFile(tmp / "memory/memoryX/online", "1\n");
    // Only memory0 and memory12 count: memory1 is offline, and memoryX has no number after the
    // prefix. 0x8000000 bytes are 131072 KiB, so two blocks give 262144.
    InstalledMemory kb = MachineTraits::MemoryFrom(tmp / "memory");
    EXPECT_TRUE(kb.inKilobytes);
    EXPECT_EQ(kb.amount, 2 * 131072);

    InstalledMemory bytes = MachineTraits::MemoryFrom(tmp / "missing");
    EXPECT_FALSE(bytes.inKilobytes);
    // The fallback reads the real machine, so only a floor of 1 MiB can be expected.
    EXPECT_GT(bytes.amount, 1 << 20);
}

TEST(MachineTraitsTest, TraitsHaveTheirFormats) {
    EXPECT_TRUE(std::regex_match(MachineTraits::CpuId(), std::regex("[0-9A-F]{16}"))) << MachineTraits::CpuId();
    std::string mac = MachineTraits::MacAddress();
    EXPECT_TRUE(mac.empty() || std::regex_match(mac, std::regex("([0-9A-F]{2}-){5}[0-9A-F]{2}"))) << mac;
    EXPECT_NE(mac, "00-00-00-00-00-00") << "the loopback adapter does not count";
    EXPECT_GE(MachineTraits::ProcessorCount(), 1);
    EXPECT_FALSE(MachineTraits::ComputerName().empty());
    EXPECT_TRUE(MachineTraits::IsWindows8OrLater());
}
