#pragma once
// Controls that play an animated picture: the GIF button (a button whose
// background may be an animated GIF) and the animated-PNG control. A
// picture that does not animate is drawn as it is.
#include <memory>

#include "uikit/Button.h"
#include "uikit/Image.h"

// Plays the frames of one picture on a timer of the paint manager.
class CImageAnimator {
public:
    explicit CImageAnimator(CControlUI* owner) : m_owner(owner) {}
    ~CImageAnimator();
    // Loads the picture of an image description; true when it animates.
    bool Load(const std::wstring& description, bool apng);
    void Start();
    void Stop();
    bool IsAnimated() const { return !m_frames.frames.empty(); }
    bool IsPlaying() const { return m_playing; }
    int GetFrameCount() const { return static_cast<int>(m_frames.frames.size()); }
    int GetCurrentFrame() const { return m_current; }
    // Shows the next frame; called by the timer.
    void Step();
    // Draws the current frame into the control's rectangle (or dest).
    void Paint(cairo_t* cr, const UiRect& paintRect);

private:
    CControlUI* m_owner;
    uikit::AnimFrames m_frames;
    UiRect m_dest;
    int m_current = 0;
    int m_played = 0;
    bool m_playing = false;
};

class CGifAnimUI : public CButtonUI {
public:
    CGifAnimUI();
    ~CGifAnimUI() override;
    std::wstring GetClass() const override;  // "GifAnim"
    void* GetInterface(const std::wstring& name) override;

    void SetBkImage(const std::wstring& image) override;
    void DoInit() override;
    void SetVisible(bool visible = true) override;
    void PaintBkImage(cairo_t* cr, const UiRect& paintRect) override;
    CImageAnimator& Animator() { return m_anim; }

private:
    CImageAnimator m_anim;
};

class CApngAnimUI : public CControlUI {
public:
    CApngAnimUI();
    ~CApngAnimUI() override;
    std::wstring GetClass() const override;  // "ApngAnim"
    void* GetInterface(const std::wstring& name) override;

    // The animation is the background image ("apngimage" in a layout).
    void SetBkImage(const std::wstring& image) override;
    void SetApngImage(const std::wstring& image) { SetBkImage(image); }
    void DoInit() override;
    void SetVisible(bool visible = true) override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    void PaintBkImage(cairo_t* cr, const UiRect& paintRect) override;
    CImageAnimator& Animator() { return m_anim; }

private:
    CImageAnimator m_anim;
};
