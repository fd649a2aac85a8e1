/*
 * A press runs Press, which swaps the image and captures the mouse, and then RepeatKey, which
 * sends the character and starts the repeat. A release runs Release and then RepeatKey again,
 * which now finds m_pressed false and stops the timers, so Press and Release have to come before
 * it. Keys whose m_char is 0 send nothing and run their action list instead. The special keys set
 * their characters in Create, over those the layout copied from its table.
 */
#include "ui/CKey.h"

#include "foundation/IObjectWaiter.h"
#include "ui/CKeyActions.h"
#include "ui/CPhisWidget.h"
#include "ui/CResourceStrorage.h"

namespace {

constexpr uint32_t kCaptionColour = 0xFFFFFFFF;
constexpr uint32_t kInvertRgb = 0xFFFFFF;

// Skin image ids of the special keys: normal, then pressed.
constexpr int kSpaceImages[] = {12, 13};      // "key_space.png"
constexpr int kBackSpaceImages[] = {14, 15};  // "key_backspace.png"
constexpr int kEnterImages[] = {16, 17};      // "key_enter.png"
constexpr int kShiftImages[] = {18, 19};      // "key_shift.png"

constexpr char16_t kSpaceChar = 32;
constexpr char16_t kBackSpaceChar = 8;
constexpr char16_t kEnterChar = 13;

}  // namespace

CKey::CKey() {
    // A key paints only its images, in its parent's repaint.
    SetBorderStyle(0);
    SetBackgroundMode(0);
    SetPaintsAlone(false);
    // Taps on keys leave the focus on the input box.
    SetFocusable(false);
    SetNeverPaintsAlone(true);
}

CKey::~CKey() {
    // Also the calls already queued for this key: none may reach it later.
    if (m_repeatWaiter != nullptr) {
        m_repeatWaiter->UnsubscribeAll(this);
    }
}

int CKey::Create() {
    return CWidget::Create();
}

void CKey::UseImages(int normalId, int pressedId) {
    CResourceStrorage* storage = CResourceStrorage::GetInstance(nullptr);
    m_normalImage = storage->GetImage(normalId);
    m_currentImage = m_normalImage;
    m_pressedImage = storage->GetImage(pressedId);
}

void CKey::SetShifted(int32_t state) {
    m_shiftState = state;
    SetText(m_labels[state & 1], kCaptionColour, nullptr);
}

char16_t CKey::CurrentChar() const {
    return (m_shiftState & 1) != 0 ? m_shiftedChar : m_char;
}

CWidget* CKey::OnMouse(int kind, int, int) {
    if (IsDisabled()) {
        return this;
    }
    if (kind == kMousePressFirst) {
        Press();
    } else if (kind == kMouseUp || kind == kMouseUpOutside) {
        Release();
    } else {
        return this;
    }
    // The unshifted character decides for both states whether the key types or acts. An action key
    // released outside itself runs nothing, so sliding off cancels it.
    if (m_char != 0) {
        RepeatKey();
    } else if (kind == kMouseUp) {
        RunActions(m_actions);  // may delete this key: nothing after it
    }
    return this;
}

void CKey::Press() {
    if (m_pressedImage != m_normalImage) {
        // A key that already showed its pressed image keeps it after the release. With one image
        // for both states the comparison tells nothing, so the flag stays as it was.
        m_keepPressed = m_currentImage == m_pressedImage;
    }
    m_pressed = true;
    if (m_pressedImage != nullptr && m_currentImage != m_pressedImage) {
        m_currentImage = m_pressedImage;
        InvalidateSelf(nullptr);
    }
    CaptureMouse();
}

void CKey::Release() {
    if (!m_pressed) {
        return;
    }
    m_pressed = false;
    if (m_normalImage == nullptr || m_keepPressed || m_currentImage == m_normalImage) {
        return;
    }
    m_currentImage = m_normalImage;
    // A pressed image taller than the key was drawn above it: the repaint
    // goes through the parents so that what lies there is drawn again.
    WidgetRect rect;
    rect.left = GetAbsX();
    rect.top = GetAbsY();
    rect.right = rect.left + GetWidth() - 1;
    rect.bottom = rect.top + GetHeight() - 1;
    if (PaintsAlone()) {
        InvalidateSelf(&rect);
    } else {
        Invalidate(&rect);
    }
}

void CKey::RepeatKey() {
    if (!m_pressed) {
        StopRepeat();
        return;
    }
    // Sent before the waiter is looked up, so that a key without one still types once per press,
    // only without the repeat.
    SendChar();
    IObjectWaiter* waiter = GetObjectWaiter();
    if (waiter == nullptr) {
        return;
    }
    m_repeatWaiter = waiter;
    // A character goes out at the press; after 500 ms OnRepeatDelay adds the 100 ms timer, so the
    // next ones follow at about 600, 700 and 800 ms.
    waiter->AddTimer(kRepeatDelayTicks, this, &CKey::OnRepeatDelay, 0);
}

void CKey::StopRepeat() {
    if (m_repeatWaiter == nullptr) {
        return;
    }
    m_repeatWaiter->RemoveTimer(this, kRepeatTicks);
    m_repeatWaiter->RemoveTimer(this, kRepeatDelayTicks);
}

int CKey::OnRepeatDelay(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
    auto* key = static_cast<CKey*>(object);
    key->m_repeatWaiter->AddTimer(kRepeatTicks, key, &CKey::OnRepeatTick, 0);
    return 0;
}

int CKey::OnRepeatTick(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
    auto* key = static_cast<CKey*>(object);
    // The delay timer has done its work by the first tick; left running, it would add the repeat
    // timer again after its next period.
    key->m_repeatWaiter->RemoveTimer(key, kRepeatDelayTicks);
    key->SendChar();
    return 0;
}

void CKey::SendChar() {
    // The native window hands the character down the focus chain.
    if (CPhisWidget* window = GetPhisWidget()) {
        window->HandleKey(kKeyChar, CurrentChar());
    }
}

void CKey::Draw(CMemDC& dc) {
    CWidget::Draw(dc);
    if (m_currentImage == nullptr) {
        return;
    }
    // Root coordinates without clipping to the key: a pressed image taller
    // than the key grows upwards out of it.
    dc.PushViewPort(0, 0, 0, 0, dc.GetWidth() - 1, dc.GetHeight() - 1, false);
    const int x = GetAbsX() + (GetWidth() - m_currentImage->GetWidth()) / 2;
    // Bottom edges are aligned: a 30 high image on a 20 high key at 100 is drawn from 90, ten
    // above the key.
    const int y = GetAbsY() + GetHeight() - m_currentImage->GetHeight();
    dc.DrawBitmap(*m_currentImage, x, y);
    DrawCaption(dc, x, y, m_currentImage->GetWidth());
    dc.PopViewPort();
}

void CKey::DrawCaption(CMemDC& dc, int imageX, int imageY, int imageWidth) {
    CTextBmp* caption = TextBitmap();
    if (caption == nullptr) {
        return;
    }
    const int x = imageX + (imageWidth - caption->GetWidth()) / 2;
    // Centred in the key's height but counted from the image's top, so the caption rises with a
    // taller pressed image: 8 high on that key, it moves from 106 to 96.
    const int y = imageY + (GetHeight() - caption->GetHeight()) / 2;
    // A held key shows its white caption in black.
    const bool invert = m_currentImage == m_pressedImage;
    if (invert) {
        caption->XorRect(caption->GetWidth() - 1, caption->GetHeight() - 1, kInvertRgb);
    }
    dc.DrawBitmap(*caption, x, y);
    if (invert) {
        // The same XOR twice gives back the white caption, which the next paint may need
        // uninverted.
        caption->XorRect(caption->GetWidth() - 1, caption->GetHeight() - 1, kInvertRgb);
    }
}

CKeySpace::CKeySpace() {
    // Set in the constructor because AddKey reads the span for the key's width before Create runs.
    m_colSpan = 2;
}

int CKeySpace::Create() {
    CKey::Create();
    m_char = m_shiftedChar = kSpaceChar;
    UseImages(kSpaceImages[0], kSpaceImages[1]);
    return 0;
}

int CKeyBackSpace::Create() {
    CKey::Create();
    m_char = m_shiftedChar = kBackSpaceChar;
    UseImages(kBackSpaceImages[0], kBackSpaceImages[1]);
    return 0;
}

int CKeyEnter::Create() {
    CKey::Create();
    m_char = m_shiftedChar = kEnterChar;
    UseImages(kEnterImages[0], kEnterImages[1]);
    return 0;
}

int CKeyShift::Create() {
    CKey::Create();
    m_char = m_shiftedChar = 0;
    UseImages(kShiftImages[0], kShiftImages[1]);
    m_shiftAction = new CActionShift(m_keyboard);
    m_actions.push_back(m_shiftAction);
    return 0;
}

void CKeyShift::SetShifted(int32_t state) {
    CKey::SetShifted(state);
    if (m_shiftAction != nullptr) {
        // Running the action shifts the layout, which calls this again and turns the aim round:
        // after state 1 the action holds 0, so the next release unshifts.
        m_shiftAction->m_state = (state & 1) != 0 ? 0 : 1;
    }
}

// Like the two layout keys below, it clears only the characters and keeps the common key images
// and the table's caption.
int CKeyRus::Create() {
    CKey::Create();
    m_char = m_shiftedChar = 0;
    m_actions.push_back(new CActionRussian(m_keyboard));
    return 0;
}

int CKeyLat::Create() {
    CKey::Create();
    m_char = m_shiftedChar = 0;
    m_actions.push_back(new CActionLatin(m_keyboard));
    return 0;
}

int CKeyNum::Create() {
    CKey::Create();
    m_char = m_shiftedChar = 0;
    m_actions.push_back(new CActionNum(m_keyboard));
    return 0;
}
