/*
 * Gives a test its own scratch folder, plus small file and shell helpers. The constructor settles
 * the folder's path and the destructor removes the whole tree. The file helpers throw on failure;
 * the shell helpers do not, so their callers must look at the result.
 */
#include "support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir() {
    const char* base = std::getenv("QUELORA_TEST_TMP");
    // A variable set to an empty string counts as unset.
    std::string root = base && *base ? base : fs::temp_directory_path().string();
    fs::create_directories(root);
    std::string templ = root + "/t.XXXXXX";
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    // mkdtemp has replaced the X's in place, so templ now holds the real name.
    m_path = templ;
}

TempDir::~TempDir() {
    // With an error code remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

std::string Quote(const std::string& text) {
    std::string out = "'";
    // Nothing can be escaped inside single quotes, so each quote closes the word, adds an escaped
    // one and reopens it: it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void WriteFile(const std::string& path, const std::string& bytes) {
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int Run(const std::string& commandLine) {
    int status = std::system(commandLine.c_str());
    // An exit status of 3 comes back as 3; a shell ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string RunOutput(const std::string& commandLine) {
    std::string out;
    FILE* p = popen(commandLine.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

} // namespace testsupport
