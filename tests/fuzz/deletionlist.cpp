// A plugin's deletion list, as the web service may send any text: reading
// it never raises; every entry it keeps lies strictly below the install
// folder and holds no control character; and deleting what it keeps, in a
// scratch tree laid out afresh for each input, leaves everything outside
// the install folder as it was (also what the links inside point at) and
// spares the downloaded package.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "FuzzSupport.h"
#include "install/DeletionList.h"
#include "platform/SafePaths.h"
#include "platform/Text.h"

namespace {

struct Tree {
    std::string root = fuzzsupport::ScratchFolder() + "/tree";
    std::string wow = root + "/wow";
    std::string outside = root + "/outside";
    std::string package = wow + "/Interface/AddOns/Foo/addon.zip";
};

void Write(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

std::string Read(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[256];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// wow/ holds a plugin and links that lead out: "Linked" to the outside
// folder, "Interface/Up" to it by a relative path, "FileLink" to a file there.
void Build(const Tree& t) {
    for (const std::string& folder : {t.root, t.wow, t.wow + "/Interface", t.wow + "/Interface/AddOns",
                                      t.wow + "/Interface/AddOns/Foo", t.outside, t.outside + "/sub"})
        ::mkdir(folder.c_str(), 0755);
    Write(t.outside + "/victim.txt", "keep");
    Write(t.outside + "/sub/deep.txt", "keep");
    Write(t.package, "package");
    Write(t.wow + "/Interface/AddOns/Foo/Foo.toc", "x");
    Write(t.wow + "/Interface/AddOns/Bar.txt", "x");
    Write(t.wow + "/Wow.exe", "x");
    FUZZ_CHECK(::symlink(t.outside.c_str(), (t.wow + "/Linked").c_str()) == 0);
    FUZZ_CHECK(::symlink("../../outside", (t.wow + "/Interface/Up").c_str()) == 0);
    FUZZ_CHECK(::symlink((t.outside + "/victim.txt").c_str(), (t.wow + "/FileLink").c_str()) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Tree tree;
    const std::wstring installDir = platform::FromUtf8(tree.wow + "/");
    const auto paths = install::ReadDeletionList(std::string(reinterpret_cast<const char*>(data), size), installDir);
    if (!paths || paths->empty()) return 0;
    for (const std::wstring& path : *paths) {
        const std::string name = platform::ToUtf8(path);
        FUZZ_CHECK(platform::IsStrictlyInside(tree.wow, name));
        FUZZ_CHECK(!platform::HasControlCharacter(name));
    }

    Build(tree);
    install::DeletePluginPaths(*paths, installDir, platform::FromUtf8(tree.package));
    FUZZ_CHECK(Read(tree.outside + "/victim.txt") == "keep");
    FUZZ_CHECK(Read(tree.outside + "/sub/deep.txt") == "keep");
    FUZZ_CHECK(Read(tree.package) == "package");
    FUZZ_CHECK(platform::RemoveTree(tree.root));
    return 0;
}
