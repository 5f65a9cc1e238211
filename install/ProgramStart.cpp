#include "install/ProgramStart.h"

#include <cerrno>
#include <unistd.h>

#include "install/Launchers.h"
#include "platform/KnownFolders.h"
#include "platform/RegularFile.h"
#include "platform/Text.h"

namespace install {

namespace {

enum class Kind { Windows, Other, Missing };

// Read through a descriptor that is known to be a regular file's, so that a
// FIFO or device under the name neither hangs nor passes.
Kind KindOf(const std::string& file) {
    const int fd = platform::OpenRegularFile(file);
    if (fd < 0) return errno == ENOENT ? Kind::Missing : Kind::Other;
    char magic[2] = {};
    const bool mz = ::read(fd, magic, 2) == 2 && magic[0] == 'M' && magic[1] == 'Z';
    ::close(fd);
    return mz ? Kind::Windows : Kind::Other;
}

bool IsRegularFile(const std::string& file) {
    const int fd = platform::OpenRegularFile(file);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

} // namespace

platform::Process StartProgram(const std::wstring& program, const std::vector<std::string>& args,
                               const std::wstring& workFolder, std::wstring* why) {
    const std::string file = platform::FileName(program);
    const Kind kind = KindOf(file);
    if (kind == Kind::Other) {
        if (why) *why = kNotWindowsProgram;
        return platform::Process();
    }
    if (kind == Kind::Windows && platform::Process::FindWine().empty()) {
        if (why) *why = kNoWine;
        return platform::Process();
    }
    std::string error;
    platform::Process process = platform::Process::Start(
        file, args, platform::FileName(workFolder), {{"WINEPREFIX", platform::KnownFolders::WinePrefix()}}, &error);
    if (!process.IsStarted() && why) *why = platform::FromUtf8(error);
    return process;
}

std::vector<std::wstring> SplitArguments(const std::wstring& text) {
    std::vector<std::wstring> args;
    size_t i = 0;
    const size_t n = text.size();
    while (true) {
        while (i < n && IsBlank(text[i])) ++i;
        if (i == n) break;
        std::wstring arg;
        bool quoted = false;
        while (i < n && (quoted || !IsBlank(text[i]))) {
            if (text[i] == L'\\') {
                size_t slashes = 0;
                while (i < n && text[i] == L'\\') ++slashes, ++i;
                if (i < n && text[i] == L'"') {
                    // 2n backslashes and a quote: n backslashes, the quote
                    // groups; 2n + 1: n backslashes and the quote itself.
                    arg.append(slashes / 2, L'\\');
                    if (slashes % 2 == 1) arg += text[i++];
                } else {
                    arg.append(slashes, L'\\');
                }
            } else if (text[i] == L'"') {
                if (quoted && i + 1 < n && text[i + 1] == L'"') {
                    arg += L'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += text[i++];
            }
        }
        args.push_back(arg);
    }
    return args;
}

CommandLine SplitCommandLine(const std::wstring& text) {
    size_t start = 0;
    while (start < text.size() && IsBlank(text[start])) ++start;
    size_t end = text.size();
    while (end > start && IsBlank(text[end - 1])) --end;
    const std::wstring line = text.substr(start, end - start);
    CommandLine out;
    if (!line.empty() && line[0] == L'"') {
        const size_t close = line.find(L'"', 1);
        out.program = line.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
        if (close != std::wstring::npos) out.args = SplitArguments(line.substr(close + 1));
        return out;
    }
    // "C:\Program Files\x\unins000.exe /S": the longest part that is a file.
    for (size_t cut = line.size(); cut > 0; --cut) {
        if (cut < line.size() && !IsBlank(line[cut])) continue;
        const std::wstring onDisk = LinuxPathOf(line.substr(0, cut));
        if (!onDisk.empty() && IsRegularFile(platform::FileName(onDisk))) {
            out.program = line.substr(0, cut);
            out.args = SplitArguments(line.substr(cut));
            return out;
        }
    }
    out.program = line;
    return out;
}

platform::Process StartCommandLine(const CommandLine& line, std::wstring* why, const std::wstring& program) {
    const std::wstring file = program.empty() ? LinuxPathOf(line.program) : program;
    std::vector<std::string> args;
    for (const std::wstring& arg : line.args) args.push_back(platform::ToUtf8(arg));
    if (file.empty()) return platform::Process();  // on no drive of the prefix
    return StartProgram(file, args, {}, why);
}

void WaitForPrefixRegistry(std::chrono::milliseconds limit) {
    if (platform::Process::FindWine().empty()) return;
    platform::Process server = platform::Process::Start(
        "wineserver", {"-w"}, {}, {{"WINEPREFIX", platform::KnownFolders::WinePrefix()}});
    if (server.IsStarted()) server.Wait(nullptr, limit);
}

bool RunProgramAndWait(const std::wstring& program, bool* stopped, std::wstring* why) {
    if (stopped) *stopped = false;
    platform::Process process = StartProgram(program, {}, {}, why);
    if (!process.IsStarted()) return false;
    const platform::Process::WaitResult result = process.Wait();
    if (result == platform::Process::WaitResult::Stopped && stopped) *stopped = true;
    if (result == platform::Process::WaitResult::Exited && platform::Process::IsWindowsProgram(platform::FileName(program)))
        WaitForPrefixRegistry();
    return true;
}

} // namespace install
