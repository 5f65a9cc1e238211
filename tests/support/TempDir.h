#pragma once
// A fresh folder for one test, removed with everything in it afterwards.
// It lies under $QUELORA_TEST_TMP (set by scripts/test.sh) or the system's
// temporary folder.
#include <string>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // path() + "/" + name
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Writes bytes to a file, creating its folders; throws on failure.
void WriteFile(const std::string& path, const std::string& bytes);
// Reads a whole file; throws when it cannot be read.
std::string ReadFile(const std::string& path);
// A text as one word of a shell command line.
std::string Quote(const std::string& text);
// Runs a shell command line and returns its exit status (tests only).
int Run(const std::string& commandLine);
// Runs a shell command line and returns what it wrote to standard output.
std::string RunOutput(const std::string& commandLine);

} // namespace testsupport
