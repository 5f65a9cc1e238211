#pragma once
// The updater's worker: it downloads the installer the update description
// names into the folder "downfile" beside the updater, from its address or
// else the spare one, in at most two rounds three seconds apart, and checks
// its MD5 digest. Only a file whose digest matched is ever found under the
// installer's name: transfers go to "<name>.part", which a later attempt or
// run resumes, and which is deleted when it is whole and its digest is
// wrong (resuming it could never give the right file).
#include <cstdint>

// What the progress callback of one round's transfers keeps.
struct TransferProgress {
    int lastFill = -1;  // the bar's fill the last post gave
};

// The worker function: param is the window (it only posts to it, through
// the process-wide window pointer).
void UpdateDownloadThread(intptr_t param);

// The progress callback of the transfers (context: their TransferProgress):
// posts done and total to the window and returns the keep-downloading flag.
bool OnDownloadProgress(void* context, int64_t total, int64_t now, double speed);
