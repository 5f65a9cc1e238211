#pragma once
// The updater program: its one argument is the update description.
#include "update/MainWnd.h"

int UpdaterMain(int argc, char** argv, int watchdogTicks = CMainWnd::kWatchdogTicks);
