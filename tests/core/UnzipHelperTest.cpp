#include "core/UnzipHelper.h"
#include "core/ZipEntryWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/statvfs.h>

#include <minizip/zip.h>
#include <zlib.h>
extern "C" {
#include <minizip/crypt.h>
}

#include "platform/StopToken.h"
#include "platform/Text.h"
#include "support/Fifo.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

std::wstring W(const std::string& utf8) { return platform::FromUtf8(utf8); }

// Text with long repeats and stretches of noise, so deflate has work of both kinds.
std::string MixedData(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out;
    while (out.size() < size) {
        if (rng() % 3 == 0) {
            for (int i = 0; i < 700; ++i) out += static_cast<char>(rng());
        } else {
            out += "line " + std::to_string(rng() % 1000) + " of the add-on settings\n";
        }
    }
    out.resize(size);
    return out;
}

uLong Crc(const std::string& data) {
    return crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
}

std::string RawDeflate(const std::string& data) {
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, data.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Traditional zip encryption of already compressed data, with the check byte
// taken from the CRC (the form written by tools that know the CRC up front).
std::string Encrypt(const std::string& compressed, const char* password, uLong crc) {
    unsigned long table[256];
    for (int i = 0; i < 256; ++i) table[i] = get_crc_table()[i];
    unsigned long keys[3];
    init_keys(password, keys, table);
    std::string plain = std::string("0123456789A") + static_cast<char>((crc >> 24) & 0xff) + compressed;
    std::string out;
    int t;
    for (char ch : plain) {
        int c = static_cast<unsigned char>(ch);
        out += static_cast<char>(zencode(keys, table, c, t));
    }
    return out;
}

// Writes archives with full control over names and flags, through minizip's writer.
class ZipBuilder {
public:
    explicit ZipBuilder(const std::string& path) : m_zip(zipOpen64(path.c_str(), APPEND_STATUS_CREATE)) {
        if (!m_zip) throw std::runtime_error("cannot create " + path);
    }
    ~ZipBuilder() { Close(); }

    // nameBytes go into the archive as they are; flags 0x800 marks them UTF-8.
    ZipBuilder& Add(const std::string& nameBytes, const std::string& data, int method = Z_DEFLATED,
                    unsigned long flags = 0) {
        Open(nameBytes, method, 0, flags);
        if (!data.empty()) zipWriteInFileInZip(m_zip, data.data(), static_cast<unsigned>(data.size()));
        zipCloseFileInZip(m_zip);
        return *this;
    }
    // An entry whose data is written as given (already compressed and/or encrypted).
    ZipBuilder& AddRaw(const std::string& nameBytes, const std::string& raw, int method, unsigned long flags,
                       uint64_t size, uLong crc) {
        Open(nameBytes, method, 1, flags);
        zipWriteInFileInZip(m_zip, raw.data(), static_cast<unsigned>(raw.size()));
        zipCloseFileInZipRaw64(m_zip, size, crc);
        return *this;
    }
    void Close() {
        if (m_zip) zipClose(m_zip, nullptr);
        m_zip = nullptr;
    }

private:
    void Open(const std::string& nameBytes, int method, int raw, unsigned long flags) {
        zip_fileinfo info{};
        info.dosDate = 0x5A8C6B21;
        if (zipOpenNewFileInZip4_64(m_zip, nameBytes.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                    method ? Z_DEFAULT_COMPRESSION : 0, raw, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY,
                                    nullptr, 0, 0, flags, 0) != ZIP_OK)
            throw std::runtime_error("cannot add " + nameBytes);
    }
    zipFile m_zip;
};

// Archives laid out byte by byte, for layouts that no zip tool writes: every
// entry stored, offsets chosen by the test.
namespace layout {

std::string Le(uint64_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
    return out;
}

struct Entry {
    std::string name;
    std::string data;  // stored as it is
};

std::string LocalHeader(const Entry& e) {
    return "PK\x03\x04" + Le(20, 2) + Le(0, 2) + Le(0, 2) + Le(0, 4) + Le(Crc(e.data), 4) + Le(e.data.size(), 4) +
           Le(e.data.size(), 4) + Le(e.name.size(), 2) + Le(0, 2) + e.name;
}

std::string CentralRecord(const Entry& e, uint64_t localOffset) {
    return "PK\x01\x02" + Le(20, 2) + Le(20, 2) + Le(0, 2) + Le(0, 2) + Le(0, 4) + Le(Crc(e.data), 4) +
           Le(e.data.size(), 4) + Le(e.data.size(), 4) + Le(e.name.size(), 2) + Le(0, 2) + Le(0, 2) + Le(0, 2) +
           Le(0, 2) + Le(0, 4) + Le(localOffset, 4) + e.name;
}

// The same record with both sizes and the offset in its zip64 extra field.
std::string CentralRecord64(const Entry& e, uint64_t localOffset) {
    const std::string extra = Le(1, 2) + Le(24, 2) + Le(e.data.size(), 8) + Le(e.data.size(), 8) + Le(localOffset, 8);
    return "PK\x01\x02" + Le(45, 2) + Le(45, 2) + Le(0, 2) + Le(0, 2) + Le(0, 4) + Le(Crc(e.data), 4) +
           Le(0xFFFFFFFF, 4) + Le(0xFFFFFFFF, 4) + Le(e.name.size(), 2) + Le(extra.size(), 2) + Le(0, 2) + Le(0, 2) +
           Le(0, 2) + Le(0, 4) + Le(0xFFFFFFFF, 4) + e.name + extra;
}

// body, then the directory's records, then the end record.
std::string Archive(const std::string& body, const std::vector<std::string>& records) {
    std::string directory;
    for (const auto& r : records) directory += r;
    return body + directory + "PK\x05\x06" + Le(0, 2) + Le(0, 2) + Le(records.size(), 2) + Le(records.size(), 2) +
           Le(directory.size(), 4) + Le(body.size(), 4) + Le(0, 2);
}

} // namespace layout

int Extract(const std::string& zip, const std::string& dest, const char* password = nullptr,
            CUnzipHelper::ProgressFunc progress = nullptr, void* user = nullptr) {
    CUnzipHelper helper;
    return helper.Extract(W(zip), W(dest), password, progress, user);
}

// Every regular file below a folder, relative path -> contents.
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> out;
    if (!fs::exists(root)) return out;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = ReadFile(e.path().string());
    return out;
}

// A source tree for `zip`: a large file spanning several reads, a small one
// in a nested folder, an empty file and an empty folder.
std::map<std::string, std::string> MakeSourceTree(const std::string& root) {
    std::map<std::string, std::string> files = {
        {"big.dat", MixedData(3 * CUnzipHelper::kReadSize + 12345, 1)},
        {"Interface/AddOns/Tool/Tool.toc", "## Title: Tool\n## Version: 1.2\n"},
        {"empty.txt", ""},
    };
    for (auto& [name, data] : files) WriteFile(root + "/" + name, data);
    fs::create_directories(root + "/Fonts");
    return files;
}

} // namespace

// Archives made by `zip -P`: stored and deflated entries, with the right, a wrong
// and no password.
TEST(UnzipHelper, PasswordArchivesMadeByZip) {
    TempDir tmp;
    auto files = MakeSourceTree(tmp / "src");
    for (const char* level : {"-0", "-6"}) {
        SCOPED_TRACE(level);
        std::string zip = tmp / (std::string("pack") + level + ".zip");
        ASSERT_EQ(0, testsupport::Run("cd '" + tmp / "src" + "' && zip -q -r -P secret " + level + " '" + zip + "' ."));

        std::string good = tmp / (std::string("good") + level);
        EXPECT_EQ(0, Extract(zip, good, "secret"));
        EXPECT_EQ(files, Tree(good));
        EXPECT_TRUE(fs::is_directory(good + "/Fonts"));

        for (const char* password : {"wrong", "", static_cast<const char*>(nullptr)}) {
            SCOPED_TRACE(password ? password : "(none)");
            std::string bad = tmp / "bad";
            fs::remove_all(bad);
            int result = Extract(zip, bad, password);
            // One wrong password in 256 passes the header check of an entry
            // (`zip` draws a new header each time); the data check then fails it.
            if (password && *password) EXPECT_LT(result, 0);
            else EXPECT_EQ(CUnzipHelper::kBadPassword, result);
            for (auto& [name, data] : Tree(bad)) EXPECT_EQ(files[name], data) << name << " left with wrong contents";
        }
    }
}

// Encrypted entries whose check byte comes from the CRC rather than the file time.
TEST(UnzipHelper, PasswordEntriesCheckedAgainstCrc) {
    TempDir tmp;
    std::string data = MixedData(200000, 2);
    std::string zip = tmp / "crc.zip";
    {
        ZipBuilder b(zip);
        b.AddRaw("stored.bin", Encrypt(data, "secret", Crc(data)), 0, 1, data.size(), Crc(data));
        b.AddRaw("deflated.bin", Encrypt(RawDeflate(data), "secret", Crc(data)), Z_DEFLATED, 1, data.size(), Crc(data));
    }
    EXPECT_EQ(0, Extract(zip, tmp / "out", "secret"));
    EXPECT_EQ(data, ReadFile(tmp / "out/stored.bin"));
    EXPECT_EQ(data, ReadFile(tmp / "out/deflated.bin"));
    // The encryption header is fixed here, so the passwords are too: "secreT"
    // fails the check byte, "wrong221" passes it and only the data check can
    // catch it.
    EXPECT_EQ(CUnzipHelper::kBadPassword, Extract(zip, tmp / "bad", "secreT"));
    EXPECT_EQ(UNZ_CRCERROR, Extract(zip, tmp / "bad", "wrong221"));
    EXPECT_FALSE(fs::exists(tmp / "bad/stored.bin"));
}

TEST(UnzipHelper, EntryNamesBecomePathsBelowTheTarget) {
    TempDir tmp;
    const std::string longFolder(200, 'd');
    const std::string longName = longFolder + "/" + std::string(120, 'f') + ".txt";  // 325 bytes
    struct Case {
        std::string nameBytes;
        unsigned long flags;
        std::string expected;  // UTF-8 path below the target
    } cases[] = {
        {platform::ToCp936(L"插件/说明.txt"), 0, "插件/说明.txt"},
        {"界面/设置.lua", 0x800, "界面/设置.lua"},
        {"Interface\\AddOns\\Bag\\Bag.lua", 0, "Interface/AddOns/Bag/Bag.lua"},
        {"a/./b//c.txt", 0, "a/b/c.txt"},
        {longName, 0, longName},
    };
    std::string zip = tmp / "names.zip";
    {
        ZipBuilder b(zip);
        for (auto& c : cases) b.Add(c.nameBytes, "data of " + c.expected, Z_DEFLATED, c.flags);
        b.Add("Empty/Folder/", "");
        b.Add("Cache\\", "");
    }
    std::string dest = tmp / "out";
    WriteFile(dest + "/a/b/c.txt", "an older and much longer file that is replaced");
    EXPECT_EQ(0, Extract(zip, dest + "/"));
    for (auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ("data of " + c.expected, ReadFile(dest + "/" + c.expected));
    }
    EXPECT_TRUE(fs::is_directory(dest + "/Empty/Folder"));
    EXPECT_TRUE(fs::is_directory(dest + "/Cache"));
}

// Names that would lead out of the target fail the extraction and write nothing
// outside it, whatever came before them in the archive.
TEST(UnzipHelper, NamesLeavingTheTargetAreRefused) {
    TempDir tmp;
    const std::string absolute = tmp / "outside/abs.txt";
    for (std::string name : {"../evil.txt", "a/../../evil.txt", "..\\evil.txt", "a\\..\\..\\evil.txt", "..",
                             absolute.c_str(), "\\evil.txt", "C:\\evil.txt", "c:/evil.txt"}) {
        SCOPED_TRACE(name);
        std::string zip = tmp / "evil.zip";
        ZipBuilder(zip).Add("ok.txt", "fine").Add(name, "payload");
        fs::remove_all(tmp / "target");
        EXPECT_EQ(CUnzipHelper::kUnsafeName, Extract(zip, tmp / "target/inner"));
        for (auto& e : fs::recursive_directory_iterator(tmp.path())) {
            if (!e.is_regular_file()) continue;
            EXPECT_NE("payload", ReadFile(e.path().string())) << e.path();
        }
    }
}

TEST(UnzipHelper, DamagedDataFailsAndLeavesNoFile) {
    TempDir tmp;
    const std::string data = MixedData(50000, 3);
    for (int method : {0, Z_DEFLATED}) {
        SCOPED_TRACE(method);
        std::string zip = tmp / "damaged.zip";
        ZipBuilder(zip).Add("first.txt", "intact").Add("second.bin", data, method);
        std::string bytes = ReadFile(zip);
        // Flip a byte well inside the second entry's data.
        size_t at = method ? bytes.find("second.bin") + 10 + 2000 : bytes.find(data.substr(0, 64)) + 2000;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
        WriteFile(zip, bytes);

        std::string dest = tmp / (method ? "deflated" : "stored");
        int result = Extract(zip, dest);
        if (method == 0) EXPECT_EQ(UNZ_CRCERROR, result);
        else EXPECT_TRUE(result == UNZ_CRCERROR || result == Z_DATA_ERROR) << result;
        EXPECT_EQ("intact", ReadFile(dest + "/first.txt"));
        EXPECT_FALSE(fs::exists(dest + "/second.bin"));
    }

    // A deflate stream that ends before the size its header declares.
    std::string shortZip = tmp / "short.zip";
    ZipBuilder(shortZip).AddRaw("short.bin", RawDeflate(data.substr(0, 20000)), Z_DEFLATED, 0, data.size(), Crc(data));
    EXPECT_LT(Extract(shortZip, tmp / "short"), 0);
    EXPECT_FALSE(fs::exists(tmp / "short/short.bin"));
}

TEST(UnzipHelper, ArchivesThatCannotBeReadFail) {
    TempDir tmp;
    std::string zip = tmp / "good.zip";
    ZipBuilder(zip).Add("a.txt", MixedData(40000, 4)).Add("b.txt", MixedData(40000, 5));
    const std::string bytes = ReadFile(zip);

    WriteFile(tmp / "empty.zip", "");
    WriteFile(tmp / "text.zip", "this is not an archive at all");
    WriteFile(tmp / "cut.zip", bytes.substr(0, bytes.size() / 2));
    WriteFile(tmp / "tail.zip", bytes.substr(0, bytes.size() - 5));
    // The data of the first entry shortened: every later offset points at the wrong place.
    WriteFile(tmp / "hole.zip", bytes.substr(0, 1000) + bytes.substr(3000));
    fs::create_directories(tmp / "folder.zip");

    EXPECT_EQ(CUnzipHelper::kCannotOpen, Extract(tmp / "missing.zip", tmp / "out"));
    for (const char* name : {"empty.zip", "text.zip", "cut.zip", "tail.zip", "folder.zip"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CUnzipHelper::kCannotOpen, Extract(tmp / name, tmp / "out"));
    }
    EXPECT_NE(0, Extract(tmp / "hole.zip", tmp / "out"));
}

TEST(UnzipHelper, EmptyArchiveAndEmptyTarget) {
    TempDir tmp;
    std::string zip = tmp / "empty.zip";
    ZipBuilder(zip).Close();
    CUnzipHelper helper;
    EXPECT_EQ(0, helper.Extract(W(zip), W(tmp / "out"), nullptr, nullptr, nullptr));
    EXPECT_EQ(0u, helper.Total());

    // An unknown target never becomes the file-system root.
    std::string one = tmp / "one.zip";
    ZipBuilder(one).Add("a.txt", "x");
    EXPECT_EQ(UNZ_PARAMERROR, Extract(one, ""));
}

// An entry whose output cannot be made fails the extraction instead of being skipped.
TEST(UnzipHelper, OutputThatCannotBeWrittenFails) {
    TempDir tmp;
    std::string zip = tmp / "pack.zip";
    ZipBuilder(zip).Add("sub/file.txt", "x").Add("file.txt", "y").Add("Folder/", "");
    const std::string tooLong(300, 'n');
    std::string zipLong = tmp / "long.zip";
    ZipBuilder(zipLong).Add(tooLong, "x");

    WriteFile(tmp / "a/sub", "a file where a folder must go");
    EXPECT_EQ(CUnzipHelper::kStopped, Extract(zip, tmp / "a"));
    fs::create_directories(tmp / "b/file.txt");
    EXPECT_EQ(CUnzipHelper::kStopped, Extract(zip, tmp / "b"));
    WriteFile(tmp / "c/Folder", "a file where a folder must go");
    EXPECT_EQ(CUnzipHelper::kStopped, Extract(zip, tmp / "c"));
    EXPECT_EQ(CUnzipHelper::kStopped, Extract(zipLong, tmp / "d"));
}

namespace {
struct ProgressLog {
    std::vector<uint64_t> done;
    std::vector<uint64_t> totals;
    size_t stopAfter = SIZE_MAX;
};
bool RecordProgress(void* user, const uint64_t* done, uint32_t low, uint32_t high) {
    auto* log = static_cast<ProgressLog*>(user);
    log->done.push_back(*done);
    log->totals.push_back((static_cast<uint64_t>(high) << 32) | low);
    return log->done.size() < log->stopAfter;
}
} // namespace

// Entries are written in blocks of 8192 bytes, each followed by a progress
// call, whether they are stored or deflated.
TEST(UnzipHelper, ProgressCountsBytesAgainstTheTotalAndCanStop) {
    TempDir tmp;
    const std::string big = MixedData(3 * 8192 * 8 + 77, 6);
    for (int method : {0, Z_DEFLATED}) {
        SCOPED_TRACE(method);
        std::string zip = tmp / "pack.zip";
        ZipBuilder(zip).Add("big.bin", big, method).Add("dir/", "").Add("small.txt", "small", method);
        const uint64_t total = big.size() + 5;

        ProgressLog all;
        CUnzipHelper helper;
        fs::remove_all(tmp / "all");
        EXPECT_EQ(0, helper.Extract(W(zip), W(tmp / "all"), nullptr, RecordProgress, &all));
        ASSERT_EQ(all.done.size(), big.size() / 8192 + 1 + 1);
        for (size_t i = 0; i + 2 < all.done.size(); ++i) EXPECT_EQ(all.done[i], 8192 * (i + 1));
        EXPECT_EQ(total, all.done.back());
        EXPECT_EQ(total, helper.Done());
        EXPECT_EQ(total, helper.Total());
        for (uint64_t t : all.totals) EXPECT_EQ(total, t);

        // A stop leaves no file that was not counted whole: not the one cut
        // short, nor those written ahead of it.
        ProgressLog stop;
        stop.stopAfter = 1;
        fs::remove_all(tmp / "stop");
        EXPECT_EQ(CUnzipHelper::kStopped, Extract(zip, tmp / "stop", nullptr, RecordProgress, &stop));
        EXPECT_EQ(1u, stop.done.size());
        EXPECT_TRUE(Tree(tmp / "stop").empty());
    }
}

namespace {

// A pack of many entries in several folders, small and large (the large ones
// are written in stages), deflated and stored, with the sizes in archive order.
struct Pack {
    std::vector<std::pair<std::string, std::string>> files;
    uint64_t Total() const {
        uint64_t sum = 0;
        for (auto& f : files) sum += f.second.size();
        return sum;
    }
};

Pack MakePack(const std::string& zip, int count, const char* password = nullptr) {
    Pack pack;
    std::mt19937 rng(11);
    for (int i = 0; i < count; ++i) {
        size_t size = rng() % 20000;
        if (i % 40 == 7) size = CZipEntryWriter::kStagedSize + rng() % 300000;
        if (i % 50 == 3) size = 0;
        // Runs of entries in one folder, as packs are made, and folders met again later.
        pack.files.emplace_back("AddOn" + std::to_string(i / 16 % 6) + "/f" + std::to_string(i) + ".lua",
                                MixedData(size, static_cast<unsigned>(i)));
    }
    ZipBuilder b(zip);
    for (size_t i = 0; i < pack.files.size(); ++i)
        b.Add(pack.files[i].first, pack.files[i].second, i % 3 ? Z_DEFLATED : 0, 0);
    b.Close();
    if (password) {
        // `zip -P` of the same tree, for enciphered entries of both kinds.
        TempDir src;
        for (auto& [name, data] : pack.files) WriteFile(src / name, data);
        fs::remove(zip);
        std::string list;
        for (auto& f : pack.files) list += " '" + f.first + "'";
        if (testsupport::Run("cd '" + src.path() + "' && zip -q -P " + password + " '" + zip + "'" + list) != 0)
            throw std::runtime_error("zip failed");
    }
    return pack;
}

// The names of a tree, with whether each file's contents are as expected:
// what a failure prints stays readable when the files are large.
std::map<std::string, bool> Compare(const std::map<std::string, std::string>& expected,
                                    const std::map<std::string, std::string>& actual) {
    std::map<std::string, bool> out;
    for (auto& [name, data] : actual) {
        auto it = expected.find(name);
        out[name] = it != expected.end() && it->second == data;
    }
    return out;
}
std::map<std::string, bool> AllRight(const std::map<std::string, std::string>& expected) {
    std::map<std::string, bool> out;
    for (auto& entry : expected) out[entry.first] = true;
    return out;
}

// The calls a one-by-one extraction makes: each entry in archive order in
// blocks of 8192 bytes, its last block shorter.
std::vector<uint64_t> BlocksInOrder(const Pack& pack) {
    std::vector<uint64_t> done;
    uint64_t sum = 0;
    for (auto& f : pack.files)
        for (size_t at = 0; at < f.second.size(); at += 8192) done.push_back(sum += std::min<size_t>(8192, f.second.size() - at));
    return done;
}

// Pins the calling thread, whose affinity the extraction sizes its writers
// from, to the first `count` of its processors while it lives.
class PinnedCpus {
public:
    explicit PinnedCpus(int count) {
        if (sched_getaffinity(0, sizeof m_saved, &m_saved) != 0) throw std::runtime_error("sched_getaffinity");
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&some) < count; ++cpu)
            if (CPU_ISSET(cpu, &m_saved)) CPU_SET(cpu, &some);
        if (sched_setaffinity(0, sizeof some, &some) != 0) throw std::runtime_error("sched_setaffinity");
    }
    ~PinnedCpus() { sched_setaffinity(0, sizeof m_saved, &m_saved); }
    PinnedCpus(const PinnedCpus&) = delete;
    PinnedCpus& operator=(const PinnedCpus&) = delete;

private:
    cpu_set_t m_saved;
};

// Runs body with every processor of the process, where threads write the
// entries and large ones in stages; on two, where only enciphered large
// entries take a second stage; and on one, where the calling thread writes
// them all: none may differ.
template <class Body>
void OnEachProcessorCount(Body&& body) {
    {
        SCOPED_TRACE("every processor");
        body();
    }
    for (int count : {2, 1}) {
        SCOPED_TRACE(std::to_string(count) + " processors");
        PinnedCpus pin(count);
        body();
    }
}

} // namespace

// Entries are written by several threads, or by the calling thread alone on
// one processor, but counted as if written one by one: the progress calls
// are those of archive order, with and without a password, also over the
// files of an earlier extraction (each replaced in its turn).
TEST(UnzipHelper, ManyEntriesAreCountedInArchiveOrder) {
    TempDir tmp;
    for (const char* password : {static_cast<const char*>(nullptr), "secret"}) {
        const std::string zip = tmp / "pack.zip";
        const Pack pack = MakePack(zip, 120, password);
        OnEachProcessorCount([&] {
            const std::string dest = tmp / (password ? "secret" : "plain");
            fs::remove_all(dest);
            for (const char* round : {"new", "over the first"}) {
                SCOPED_TRACE(std::string(password ? password : "(none)") + ", " + round);
                ProgressLog log;
                CUnzipHelper helper;
                ASSERT_EQ(0, helper.Extract(W(zip), W(dest), password, RecordProgress, &log));
                EXPECT_EQ(BlocksInOrder(pack), log.done);
                EXPECT_EQ(pack.Total(), helper.Done());
                const std::map<std::string, std::string> files(pack.files.begin(), pack.files.end());
                EXPECT_EQ(AllRight(files), Compare(files, Tree(dest)));
            }
        });
    }
}

// A stop in the middle: the files counted whole before it stay, whole; the
// one it cut short and all written ahead of it go.
TEST(UnzipHelper, AStopInTheMiddleKeepsOnlyWholeCountedFiles) {
    TempDir tmp;
    const std::string zip = tmp / "pack.zip";
    const Pack pack = MakePack(zip, 120);
    const std::vector<uint64_t> blocks = BlocksInOrder(pack);
    OnEachProcessorCount([&] {
        for (size_t stopAfter : {size_t{1}, blocks.size() / 3, blocks.size() - 1}) {
            SCOPED_TRACE(stopAfter);
            ProgressLog log;
            log.stopAfter = stopAfter;
            const std::string dest = tmp / ("stop" + std::to_string(stopAfter));
            fs::remove_all(dest);
            EXPECT_EQ(CUnzipHelper::kStopped, Extract(zip, dest, nullptr, RecordProgress, &log));
            ASSERT_EQ(stopAfter, log.done.size());
            // The blocks before the refused one were taken; a file whose last
            // block was refused is not whole.
            const uint64_t taken = stopAfter > 1 ? log.done[stopAfter - 2] : 0;
            std::map<std::string, std::string> whole;
            uint64_t end = 0;
            for (auto& [name, data] : pack.files)
                if ((end += data.size()) <= taken) whole[name] = data;
            EXPECT_EQ(AllRight(whole), Compare(whole, Tree(dest)));
        }
    });
}

// One entry that fails, whichever thread writes it, fails the extraction
// with its own error: what came before it stays whole, it and everything
// after it go. Small entries and large ones (written in stages) alike.
TEST(UnzipHelper, AFailingEntryFailsTheWholeExtraction) {
    TempDir tmp;
    for (size_t size : {size_t{30000}, static_cast<size_t>(CZipEntryWriter::kStagedSize) + 5000}) {
        const std::string data = MixedData(size, 12);
        const std::string declared = data.substr(0, size - 1000);
        struct Case {
            const char* what;
            std::string raw;
            int method;
            uint64_t size;
            uLong crc;
            int result;
        } cases[] = {
            {"wrong CRC, stored", data, 0, size, Crc(data) ^ 1, UNZ_CRCERROR},
            {"wrong CRC, deflated", RawDeflate(data), Z_DEFLATED, size, Crc(data) ^ 1, UNZ_CRCERROR},
            {"more than declared, stored", data, 0, declared.size(), Crc(declared), UNZ_BADZIPFILE},
            {"more than declared, deflated", RawDeflate(data), Z_DEFLATED, declared.size(), Crc(declared),
             UNZ_BADZIPFILE},
            {"deflate cut short", RawDeflate(data).substr(0, RawDeflate(data).size() / 2), Z_DEFLATED, size,
             Crc(data), Z_DATA_ERROR},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(size));
            std::map<std::string, std::string> before;
            const std::string zip = tmp / "failing.zip";
            {
                ZipBuilder b(zip);
                for (int i = 0; i < 40; ++i) {
                    std::string name = "a/" + std::to_string(i) + ".txt", text = MixedData(3000 + i * 500, i);
                    b.Add(name, text);
                    before[name] = text;
                }
                b.AddRaw("bad.bin", c.raw, c.method, 0, c.size, c.crc);
                for (int i = 0; i < 40; ++i) {
                    b.Add("b/" + std::to_string(i) + ".txt", MixedData(100 + i, i));
                }
            }
            OnEachProcessorCount([&] {
                const std::string dest = tmp / "out";
                fs::remove_all(dest);
                ProgressLog log;
                CUnzipHelper helper;
                int result = helper.Extract(W(zip), W(dest), nullptr, RecordProgress, &log);
                if (c.result == Z_DATA_ERROR) EXPECT_TRUE(result == Z_DATA_ERROR || result == UNZ_CRCERROR) << result;
                else EXPECT_EQ(c.result, result);
                EXPECT_EQ(AllRight(before), Compare(before, Tree(dest)));
                for (size_t i = 1; i < log.done.size(); ++i) ASSERT_LT(log.done[i - 1], log.done[i]);
            });
        }
    }
}

// Entries of one name are written in archive order (the last one wins), and
// a file that was there before is replaced, whatever thread gets there first.
TEST(UnzipHelper, EntriesOfOneNameAreWrittenInArchiveOrder) {
    TempDir tmp;
    const std::string zip = tmp / "same.zip";
    {
        ZipBuilder b(zip);
        b.Add("same.txt", MixedData(CZipEntryWriter::kStagedSize + 10, 1));
        for (int i = 0; i < 30; ++i) b.Add("filler/" + std::to_string(i), MixedData(20000, i));
        b.Add("same.txt", "second");
        b.Add("old.txt", "new contents");
        b.Add("same.txt", "third and last");
    }
    const std::string dest = tmp / "out";
    WriteFile(dest + "/old.txt", "old contents that are longer than the new ones");
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(0, Extract(zip, dest));
        EXPECT_EQ("third and last", ReadFile(dest + "/same.txt"));
        EXPECT_EQ("new contents", ReadFile(dest + "/old.txt"));
    }
}

TEST(UnzipHelper, StopRequestOfTheWorkerEndsTheExtraction) {
    TempDir tmp;
    std::string zip = tmp / "pack.zip";
    ZipBuilder(zip).Add("a.txt", "a").Add("b.txt", "b");
    platform::StopToken token;
    token.RequestStop();
    platform::SetCurrentStopToken(&token);
    int result = Extract(zip, tmp / "out");
    platform::SetCurrentStopToken(nullptr);
    EXPECT_EQ(CUnzipHelper::kStopped, result);
    EXPECT_FALSE(fs::exists(tmp / "out/b.txt"));
}

// Entries that share bytes are how a few kilobytes unpack to gigabytes: each
// of many directory records names the same data. Such archives are refused
// before anything is written, and so are local headers that do not match
// their records; the same entries laid out apart extract, also with their
// values in zip64 fields or behind bytes put before the archive.
TEST(UnzipHelper, ArchivesWhoseEntriesOverlapAreRefused) {
    using namespace layout;
    TempDir tmp;
    const Entry a{"a.txt", MixedData(3000, 7)};
    const Entry b{"b.txt", "second entry"};
    const std::string localA = LocalHeader(a) + a.data;
    const std::string localB = LocalHeader(b) + b.data;
    // "quoting" holds b's local header and data inside its own data.
    const Entry quoting{"q.txt", localB};
    // "tail" is the last entry before the directory, and its data is the
    // directory's first record.
    const std::string recordB = CentralRecord(b, 0);
    const Entry tail{"t.txt", recordB};
    const std::string apart = Archive(localA + localB, {CentralRecord(a, 0), CentralRecord(b, localA.size())});
    // localB with another byte at `at` of its header.
    auto changedB = [&](size_t at, char value) {
        std::string header = localB;
        header[at] = value;
        return Archive(localA + header, {CentralRecord(a, 0), CentralRecord(b, localA.size())});
    };
    // b's zip64 record with the offset left out of its field (16 bytes, not
    // 24) and of the record's extra length (20, not 28).
    std::string noOffset = CentralRecord64(b, localA.size());
    noOffset.replace(46 + b.name.size() + 2, 2, Le(16, 2));
    noOffset.resize(noOffset.size() - 8);
    noOffset.replace(30, 2, Le(20, 2));

    struct Case {
        const char* what;
        std::string bytes;
        bool refused;
    } cases[] = {
        {"entries apart", apart, false},
        {"sizes and offsets in zip64 fields",
         Archive(localA + localB, {CentralRecord64(a, 0), CentralRecord64(b, localA.size())}), false},
        {"bytes before the archive", std::string(1000, 'x') + apart, false},
        {"one local header named three times",
         Archive(localA, {CentralRecord(a, 0), CentralRecord({"c.txt", a.data}, 0), CentralRecord({"d.txt", a.data}, 0)}),
         true},
        {"data that holds the next entry",
         Archive(LocalHeader(quoting) + localB,
                 {CentralRecord(quoting, 0), CentralRecord(b, LocalHeader(quoting).size())}),
         true},
        {"data that reaches into the directory",
         Archive(localB + LocalHeader(tail), {recordB, CentralRecord(tail, localB.size())}), true},
        {"a zip64 field without the offset", Archive(localA + localB, {CentralRecord(a, 0), noOffset}), true},
        {"a local header that is not one", changedB(2, 'x'), true},
        {"another method in the local header", changedB(8, 8), true},
        {"another CRC in the local header", changedB(14, static_cast<char>(localB[14] ^ 1)), true},
        {"another name length in the local header", changedB(26, 4), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(tmp / "layout.zip", c.bytes);
        std::string dest = tmp / "out";
        fs::remove_all(dest);
        int result = Extract(tmp / "layout.zip", dest);
        if (c.refused) {
            EXPECT_EQ(UNZ_BADZIPFILE, result);
            EXPECT_TRUE(Tree(dest).empty()) << "written before the refusal";
        } else {
            EXPECT_EQ(0, result);
            EXPECT_EQ(Tree(dest), (std::map<std::string, std::string>{{"a.txt", a.data}, {"b.txt", b.data}}));
        }
    }
}

// An entry's declared size bounds what it may write: a stream that goes on
// past it fails the extraction (its CRC is that of the declared part, so only
// the size gives it away), while a file that merely compresses well extracts.
TEST(UnzipHelper, AnEntryGrowingPastItsDeclaredSizeFails) {
    TempDir tmp;
    const std::string data = MixedData(100000, 8);
    const std::string declared = data.substr(0, 60000);
    for (int method : {0, Z_DEFLATED}) {
        SCOPED_TRACE(method);
        std::string zip = tmp / "grows.zip";
        ZipBuilder(zip)
            .Add("first.txt", "intact")
            .AddRaw("grows.bin", method ? RawDeflate(data) : data, method, 0, declared.size(), Crc(declared))
            .Add("last.txt", "never reached");
        std::string dest = tmp / (method ? "deflated" : "stored");
        EXPECT_EQ(UNZ_BADZIPFILE, Extract(zip, dest));
        EXPECT_EQ("intact", ReadFile(dest + "/first.txt"));
        EXPECT_FALSE(fs::exists(dest + "/grows.bin"));
        EXPECT_FALSE(fs::exists(dest + "/last.txt"));
    }

    const std::string zeros(16 << 20, '\0');
    std::string zip = tmp / "zeros.zip";
    ZipBuilder(zip).Add("zeros.bin", zeros);
    ASSERT_LT(fs::file_size(zip), zeros.size() / 500) << "a ratio beyond 500:1";
    EXPECT_EQ(0, Extract(zip, tmp / "zeros"));
    EXPECT_EQ(zeros, ReadFile(tmp / "zeros/zeros.bin"));
}

// What the archive declares must fit the target's file system: entries that
// each declare just under 4 GiB, enough of them to pass the free space.
TEST(UnzipHelper, ADeclaredTotalBeyondTheFreeSpaceIsRefused) {
    TempDir tmp;
    struct statvfs fs;
    ASSERT_EQ(::statvfs(tmp.path().c_str(), &fs), 0);
    const uint64_t entrySize = 0xFFFFFFFEu;  // the most an entry declares without zip64
    // A margin of 64 GiB, against other programs freeing space meanwhile.
    const uint64_t entries = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize / entrySize + 16;
    std::string zip = tmp / "huge.zip";
    {
        ZipBuilder b(zip);
        b.Add("small.txt", "small");
        for (uint64_t i = 0; i < entries; ++i)
            b.AddRaw("huge" + std::to_string(i) + ".bin", RawDeflate("x"), Z_DEFLATED, 0, entrySize, Crc("x"));
    }
    CUnzipHelper helper;
    EXPECT_EQ(CUnzipHelper::kNoSpace, helper.Extract(W(zip), W(tmp / "out/not/yet/made"), nullptr, nullptr, nullptr));
    EXPECT_EQ(helper.Total(), 5 + entries * entrySize);
    EXPECT_FALSE(fs::exists(tmp / "out"));
}

// An archive, or a file that an entry replaces, may turn out to be a FIFO;
// neither may hang the extraction.
TEST(UnzipHelper, OnlyRegularFilesAreReadOrReplaced) {
    TempDir tmp;
    testsupport::MakeFifo(tmp / "fifo.zip");
    int result = 0;
    EXPECT_TRUE(testsupport::ReturnsWithoutWaitingOn(tmp / "fifo.zip", [&] { result = Extract(tmp / "fifo.zip", tmp / "a"); }));
    EXPECT_EQ(CUnzipHelper::kCannotOpen, result);

    std::string zip = tmp / "pack.zip";
    ZipBuilder(zip).Add("data.bin", MixedData(200000, 9));
    fs::create_directories(tmp / "b");
    testsupport::MakeFifo(tmp / "b/data.bin");
    EXPECT_TRUE(testsupport::ReturnsWithoutWaitingOn(tmp / "b/data.bin", [&] { result = Extract(zip, tmp / "b"); }));
    EXPECT_EQ(CUnzipHelper::kStopped, result);
    EXPECT_TRUE(fs::is_fifo(tmp / "b/data.bin"));
}
