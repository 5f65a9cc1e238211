#pragma once
// The system's message box: a plain GTK dialog over the owner window with
// the given title and text and the buttons "确定" (and "取消"), in which
// "确定" is the default. Runs its own loop until answered, during which the
// program's queued calls and timers go on.
#include <string>

class CWindowWnd;

enum class MessageBoxAnswer { Ok, Cancel };

// okCancel: the box also has "取消". Closing the box counts as "取消" (as
// Escape does), or as "确定" when it has no other button.
MessageBoxAnswer ShowSystemMessageBox(CWindowWnd* owner, const std::wstring& text, const std::wstring& title,
                                      bool okCancel);
