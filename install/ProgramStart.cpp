/*
 * Starts a program natively or through Wine, splits recorded command lines, and waits for what a
 * Windows program leaves running in its prefix. A command line goes through SplitCommandLine,
 * which keeps the prefix beside the program and its arguments, then StartCommandLine, which turns
 * the program into a path on disk. Both that road and RunProgramAndWait end in StartProgram, where
 * the Wine, the prefix and any refusal are settled before a process exists. The prefix it settles
 * on comes back through ranIn, so that a later registry wait looks at the prefix the program
 * really ran in.
 */
#include "install/ProgramStart.h"

#include <cerrno>
#include <unistd.h>

#include "install/Launchers.h"
#include "install/WinePrefixes.h"
#include "platform/KnownFolders.h"
#include "platform/RegularFile.h"
#include "platform/Text.h"

namespace install {

namespace {

// Windows means the file begins with "MZ"; an empty or one-byte file is Other, and so is one that
// cannot be opened for a reason besides not existing.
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

// A process that is not started is the failure result, with the reason in why if the caller passed
// one. ranIn is written only after a successful start.
platform::Process StartProgram(const std::wstring& program, const std::vector<std::string>& args,
                               const std::wstring& workFolder, std::wstring* why, const std::string& prefix,
                               std::string* ranIn) {
    const std::string file = platform::FileName(program);
    const Kind kind = KindOf(file);
    if (kind == Kind::Other) {
        if (why) *why = kNotWindowsProgram;
        return platform::Process();
    }
    WineChoice choice = ChooseWine(file, prefix);
    // The picked prefix needs a second ChooseWine, since wine, question and refusal all belong to
    // a prefix. An empty pick counts as declining.
    if (kind == Kind::Windows && !choice.games.empty()) {
        const std::string picked = ChooseGamePrefix(choice.games);
        if (picked.empty()) choice.refusal = kSystemWineDeclined;
        else choice = ChooseWine(file, picked);
    }
    std::wstring refusal = choice.refusal;
    if (kind == Kind::Windows && refusal.empty() && choice.wine.empty()) refusal = kNoWine;
    // Asked last, so that nobody confirms a run that is already refused for another reason.
    if (kind == Kind::Windows && refusal.empty() && !choice.question.empty() &&
        !ConfirmWineRun(choice.question, choice.prefix))
        refusal = kSystemWineDeclined;
    if (!refusal.empty()) {
        if (why) *why = refusal;
        return platform::Process();
    }
    std::string error;
    const std::string folder = platform::FileName(workFolder);
    const platform::Process::Environment environment{{"WINEPREFIX", choice.prefix}};
    // A missing file fails to start as any program does, saying so.
    platform::Process process = kind == Kind::Windows
                                    ? platform::Process::StartWithWine(choice.wine, file, args, folder, environment, &error)
                                    : platform::Process::Start(file, args, folder, environment, &error);
    if (!process.IsStarted() && why) *why = platform::FromUtf8(error);
    if (process.IsStarted() && ranIn) *ranIn = choice.prefix;
    return process;
}

// Blanks part arguments only outside quotes, and a quote left open runs to the end of the text.
// /D="a b" c gives two arguments: /D=a b and c.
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
                    // Three backslashes and a quote give one backslash and a literal quote, taken
                    // here. After an even count the quote stays unread, and the next turn of the
                    // loop opens or closes the group with it.
                    if (slashes % 2 == 1) arg += text[i++];
                } else {
                    arg.append(slashes, L'\\');
                }
            } else if (text[i] == L'"') {
                // Inside a group, a doubled quote is one literal quote and the group stays open:
                // "a""b" gives a"b.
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
        // Pushed even when empty, so that "" on the line stays an argument of its own.
        args.push_back(arg);
    }
    return args;
}

CommandLine SplitCommandLine(const std::wstring& text, const std::string& prefix) {
    size_t start = 0;
    while (start < text.size() && IsBlank(text[start])) ++start;
    size_t end = text.size();
    while (end > start && IsBlank(text[end - 1])) --end;
    const std::wstring line = text.substr(start, end - start);
    CommandLine out;
    out.prefix = prefix;
    if (!line.empty() && line[0] == L'"') {
        // Without a closing quote the whole rest is the program, with no arguments.
        const size_t close = line.find(L'"', 1);
        out.program = line.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
        if (close != std::wstring::npos) out.args = SplitArguments(line.substr(close + 1));
        return out;
    }
    // "C:\Program Files\x\unins000.exe /S": the longest part that is a file.
    for (size_t cut = line.size(); cut > 0; --cut) {
        // Cuts fall only at the end of the line or before a blank, so a path is never tried broken
        // inside a word.
        if (cut < line.size() && !IsBlank(line[cut])) continue;
        const std::wstring onDisk = LinuxPathOf(line.substr(0, cut), prefix);
        if (!onDisk.empty() && IsRegularFile(platform::FileName(onDisk))) {
            out.program = line.substr(0, cut);
            out.args = SplitArguments(line.substr(cut));
            return out;
        }
    }
    // Nothing on disk matched, so the whole line stands as the program, blanks included.
    out.program = line;
    return out;
}

// A program that is given replaces the line's own path, while the arguments and prefix still come
// from the line.
platform::Process StartCommandLine(const CommandLine& line, std::wstring* why, const std::wstring& program,
                                   std::string* ranIn) {
    const std::wstring file = program.empty() ? LinuxPathOf(line.program, line.prefix) : program;
    std::vector<std::string> args;
    for (const std::wstring& arg : line.args) args.push_back(platform::ToUtf8(arg));
    if (file.empty()) return platform::Process();  // on no drive of the prefix
    return StartProgram(file, args, {}, why, line.prefix, ranIn);
}

// "wineserver -w" returns once the prefix's server has ended, and the server writes the registry
// files by then. The limit bounds the wait, as another program in the prefix can keep the server
// alive.
void WaitForPrefixRegistry(const std::string& prefix, std::chrono::milliseconds limit) {
    const std::string folder = prefix.empty() ? platform::KnownFolders::WinePrefix() : prefix;
    // The server of the Wine that runs there: a tool's build has its own.
    std::string server = "wineserver";
    for (const WinePrefix& known : KnownWinePrefixes()) {
        // /r/bin/wine gives /r/bin/wineserver.
        const std::string beside = known.wine.substr(0, known.wine.rfind('/') + 1) + "wineserver";
        if (known.folder == folder && !known.wine.empty() && ::access(beside.c_str(), X_OK) == 0) server = beside;
    }
    // With neither a Wine on the system nor a server beside the prefix's own build, there is
    // nothing to run.
    if (platform::Process::FindWine().empty() && server == "wineserver") return;
    platform::Process waiting = platform::Process::Start(server, {"-w"}, {}, {{"WINEPREFIX", folder}});
    if (waiting.IsStarted()) waiting.Wait(nullptr, limit);
}

// True means the program was started and waited for, not that it succeeded; stopped tells whether
// the wait was broken off.
bool RunProgramAndWait(const std::wstring& program, bool* stopped, std::wstring* why, std::string* ranIn) {
    if (stopped) *stopped = false;
    std::string prefix;
    platform::Process process = StartProgram(program, {}, {}, why, {}, &prefix);
    if (!process.IsStarted()) return false;
    if (ranIn) *ranIn = prefix;
    const platform::Process::WaitResult result = process.Wait();
    if (result == platform::Process::WaitResult::Stopped && stopped) *stopped = true;
    // Skipped after a stopped wait, which would otherwise be held up again by the server.
    if (result == platform::Process::WaitResult::Exited && platform::Process::IsWindowsProgram(platform::FileName(program)))
        WaitForPrefixRegistry(prefix);
    return true;
}

} // namespace install
