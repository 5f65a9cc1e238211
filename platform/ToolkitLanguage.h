#pragma once
// GTK's own texts (the file chooser's buttons, places and columns) in the
// client's language, whatever the desktop's locale: the client's own texts
// are Simplified Chinese, and a dialog that is half English reads badly.
// GTK's catalogue (gtk30.mo of libgtk-3-common) is found through gettext's
// LANGUAGE list, which gettext ignores under the plain C locale; its UTF-8
// twin reads the same and honours the list.
//
// Changes the environment: call at the very start of main, before GTK starts
// and before any other thread runs.
namespace platform {

void PreferChineseToolkitTexts();

} // namespace platform
