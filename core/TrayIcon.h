#pragma once
// The client's icon in the desktop's tray, with its menu and its balloons.
// The icon is an AppIndicator (the tray protocol of today's desktops); a
// balloon is a desktop notification. Both need a desktop: without a display,
// a session bus, a tray host or a notification service the calls change the
// icon's record and report false, and the program goes on without the icon
// or the balloon. UI thread only.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _AppIndicator AppIndicator;
typedef struct _NotifyNotification NotifyNotification;
typedef struct _GtkWidget GtkWidget;

class CTrayIcon {
public:
    // What the owner hears: the icon's id and the mouse message of a click on
    // the icon (an activation arrives as kLeftButtonUp).
    static constexpr unsigned kIconId = 1000;
    static constexpr unsigned kLeftButtonUp = 514;
    // Longest texts the icon keeps, in characters; longer ones are cut.
    static constexpr size_t kTipLength = 127;
    static constexpr size_t kBalloonTitleLength = 63;
    static constexpr size_t kBalloonTextLength = 255;

    struct MenuItem {
        int id;
        std::wstring text;
    };
    using MouseHandler = std::function<void(unsigned iconId, unsigned mouseMessage)>;
    using CommandHandler = std::function<void(int commandId)>;

    CTrayIcon() = default;
    ~CTrayIcon();
    CTrayIcon(const CTrayIcon&) = delete;
    CTrayIcon& operator=(const CTrayIcon&) = delete;

    // Takes the icon picture (PNG bytes, from the skin).
    void Init(std::string iconPng);
    // Shows the icon with its tip; clicks on it go to onMouse. True when a
    // tray host has it.
    bool Create(const std::wstring& tip, MouseHandler onMouse);
    // The icon's menu: a chosen entry's id goes to onCommand. May come before
    // or after Create.
    void SetMenu(std::vector<MenuItem> items, CommandHandler onCommand);
    // Shows the icon again as it was (after the tray host restarted, or after
    // RemoveIcon).
    bool AddIcon();
    // Takes the icon out of the tray; balloons stop until it is added again.
    void RemoveIcon();
    // A balloon of the icon: title, text and how long it stays. A second
    // balloon replaces the one still on screen. True when a notification
    // service took it.
    bool ShowBalloon(const std::wstring& title, const std::wstring& text, unsigned timeoutMs);
    // Lets go of the icon for good: the tray entry, the balloon object and
    // the icon's picture file.
    void DestroyIcons();

    // Whether a tray shows the icon now: the icon is added and a tray host
    // is registered with the desktop's status-notifier watcher. Many desktops
    // (GNOME as it comes) have none, and then a hidden window could not be
    // brought back. Asks the session bus, waiting a moment at most.
    bool HostPresent() const;

    // The icon's record as it stands.
    const std::wstring& Tip() const { return m_tip; }
    const std::wstring& BalloonTitle() const { return m_balloonTitle; }
    const std::wstring& BalloonText() const { return m_balloonText; }
    bool IsAdded() const { return m_added; }
    // The menu the tray shows (nullptr while there is no tray icon).
    GtkWidget* Menu() const { return m_menu; }

    // Text cut to at most maxChars characters. A cut never parts a character
    // from the marks that combine with it or a joined sequence, so it may
    // come a little earlier.
    static std::wstring CutText(std::wstring_view text, size_t maxChars);

private:
    bool EnsureIconFile();
    bool MakeIndicator();
    void BuildMenu();
    void ReportActivation();
    void ReportCommand(int id);
    static void OnMenuActivate(GtkWidget* item, void* data);

    std::string m_iconPng;
    std::string m_iconFolder;  // private folder holding the picture, "" until written
    std::string m_iconFile;
    std::wstring m_tip;
    std::wstring m_balloonTitle;
    std::wstring m_balloonText;
    bool m_created = false;
    bool m_added = false;
    MouseHandler m_onMouse;
    CommandHandler m_onCommand;
    std::vector<MenuItem> m_menuItems;
    AppIndicator* m_indicator = nullptr;
    GtkWidget* m_menu = nullptr;
    NotifyNotification* m_notification = nullptr;
    int m_bodyMarkup = -1;  // whether the notification service reads markup; -1 unknown
};
