#pragma once
// The keys of the on-screen keyboard. A character key sends its character
// (the shifted one while the layout is shifted) into the focused input box
// on a press and repeats it while held; Shift and the three layout keys carry
// one action each and act on release. Keys are made by the factories that
// the layout tables point to.
#include <cstdint>

#include "foundation/ZENTO_CString.h"
#include "ui/CButton.h"

class CKey;
class CKeyboardWidget;
class CActionShift;
class IObjectWaiter;

class IKeyFactory {
public:
    virtual ~IKeyFactory() = default;
    virtual CKey* CreateKey() const = 0;
};

// The factory of one key class; the tables point to its one instance.
template <class Key>
class KeyFactory final : public IKeyFactory {
public:
    CKey* CreateKey() const override { return new Key; }

    static const KeyFactory s_instance;
};

template <class Key>
const KeyFactory<Key> KeyFactory<Key>::s_instance;

class CKey : public CButton {
public:
    // Timer periods of the auto-repeat, in ticks of 100 ms.
    static constexpr uint32_t kRepeatDelayTicks = 5;
    static constexpr uint32_t kRepeatTicks = 1;

    CKey();
    ~CKey() override;

    int Create() override;
    void Draw(CMemDC& dc) override;
    CWidget* OnMouse(int kind, int x, int y) override;
    // Relabels the key for the state (bit 0: shifted); not repainted.
    virtual void SetShifted(int32_t state);
    // On a press sends the character once and starts the repeat; after a
    // release stops it.
    virtual void RepeatKey();

    // The character the key types now; 0 for a key without one.
    char16_t CurrentChar() const;

    char16_t m_char = 0;
    char16_t m_shiftedChar = 0;
    ZENTO_CString m_labels[2];  // unshifted, shifted
    int32_t m_colSpan = 1;
    int32_t m_rowSpan = 1;
    int32_t m_shiftState = 0;
    CKeyboardWidget* m_keyboard = nullptr;  // not owned

protected:
    // Replaces the three images by the skin images of these ids.
    void UseImages(int normalId, int pressedId);

private:
    static int OnRepeatDelay(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t);
    static int OnRepeatTick(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t);
    void Press();
    void Release();
    void SendChar();
    void StopRepeat();
    void DrawCaption(CMemDC& dc, int imageX, int imageY, int imageWidth);

    // The waiter of the repeat timers, kept so that a key going away while
    // held takes its timers with it even when it is out of the tree.
    IObjectWaiter* m_repeatWaiter = nullptr;
};

class CKeySpace : public CKey {
public:
    CKeySpace();  // two cells wide before the grid places it
    int Create() override;
};

class CKeyBackSpace : public CKey {
public:
    int Create() override;
};

class CKeyEnter : public CKey {
public:
    int Create() override;
};

class CKeyShift : public CKey {
public:
    int Create() override;
    // Also aims the action at the other state, so that each release flips.
    void SetShifted(int32_t state) override;

private:
    CActionShift* m_shiftAction = nullptr;  // owned through the action list
};

class CKeyRus : public CKey {
public:
    int Create() override;
};

class CKeyLat : public CKey {
public:
    int Create() override;
};

class CKeyNum : public CKey {
public:
    int Create() override;
};
