// Every program-wide object of static storage is defined here and nowhere
// else: within one translation unit C++ builds them in the order they appear
// and destroys them in the reverse order, which the program relies on.
#include "core/Globals.h"

CData g_Data;

std::wstring g_AppPath;

CWriteLogFile g_Log;
