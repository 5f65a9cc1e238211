#pragma once
// The program-wide objects of static storage. They are all defined in
// core/Globals.cpp, in one translation unit, so they are built in this order
// before main() runs and destroyed in the reverse order after it returns:
// g_Data, g_AppPath, g_Log. The log writer is therefore usable (it writes
// nothing until it has a file) before main() opens it, and the global data
// object outlives everything else. The Base64 alphabet g_Base64Chars is a
// compile-time constant (core/Xxtea.h), usable at any time.
#include <string>

#include "core/Data.h"
#include "core/WriteLogFile.h"

// g_Data: the one global data object, declared with its class in core/Data.h.

// The program folder, ending in "/"; set once at start and never changed again.
extern std::wstring g_AppPath;

// The program's log ("log.txt" in the program folder once main() sets it).
extern CWriteLogFile g_Log;

// Writes one formatted line into g_Log with the calling file's name and line:
//     QLOG(L"当前版本：%ls", version.c_str());
// See core/WriteLogFile.h for the format rules ("%ls" wide, "%s" UTF-8).
#define QLOG(format, ...) \
    g_Log.WriteLogFormat(CWriteLogFile::SourceName(__FILE__), __LINE__, format __VA_OPT__(, ) __VA_ARGS__)
