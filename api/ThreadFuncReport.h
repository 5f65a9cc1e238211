#pragma once
// Download reports: the client tells the web service about every transfer,
// digest check and install of an item, with its outcome. Both calls run on
// the calling thread (a download task's report thread, install/ReportQueue.h,
// or the UI thread for an item that is only a link), make the call with its
// one fallback try, and go on whatever the answer: nothing is shown, nothing
// is retried, nothing queued.
//
// Values as the callers pass them:
//   object_id    the item's id
//   report_type  "1" game, "2" plugin (also local add-ons and packs),
//                "3" accelerator
//   op_type      "1" transfer, "2" digest check, "3" unpacking or installing
//   op_status    "1" done, "2" failed, refused or cancelled
//   code         decimal: the transfer's libcurl result (or the size
//                query's), "0" otherwise
//   down_flows   bytes received by this transfer; "" for op_type 2 and 3
#include <string>

// "/Box/Server/downReport" with object_id, report_type, op_type, op_status,
// code, down_flows, the token and the time stamp.
void ReportDownload(std::wstring objectId, std::wstring reportType, std::wstring opType, std::wstring opStatus,
                    std::wstring code, std::wstring downFlows);
// The same with the game's cdn_url_type as well.
void ReportDownloadCdn(std::wstring objectId, std::wstring reportType, std::wstring opType, std::wstring opStatus,
                       std::wstring code, std::wstring downFlows, std::wstring cdnUrlType);
