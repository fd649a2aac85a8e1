#pragma once
// The actions of the keyboard's keys without a character: Shift, and the
// three layout keys that put a new layout on the keyboard.
#include <cstdint>

#include "foundation/IAction.h"

class CKeyboardWidget;

// Gives the keyboard's layout the stored state; the Shift key keeps the
// state aimed at the one the next release must set.
class CActionShift final : public IAction {
public:
    explicit CActionShift(CKeyboardWidget* keyboard) : m_keyboard(keyboard) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 0; }

    int32_t m_state = 0;

private:
    CKeyboardWidget* m_keyboard;
};

// Deferred: the old layout goes away with the key that ran the action.
template <class Layout>
class CActionLayout final : public IAction {
public:
    explicit CActionLayout(CKeyboardWidget* keyboard) : m_keyboard(keyboard) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 1; }

private:
    CKeyboardWidget* m_keyboard;
};

class CKeyLayoutRussian;
class CKeyLayoutLatin;
class CKeyLayoutNum;
using CActionRussian = CActionLayout<CKeyLayoutRussian>;
using CActionLatin = CActionLayout<CKeyLayoutLatin>;
using CActionNum = CActionLayout<CKeyLayoutNum>;

extern template class CActionLayout<CKeyLayoutRussian>;
extern template class CActionLayout<CKeyLayoutLatin>;
extern template class CActionLayout<CKeyLayoutNum>;
