#pragma once
// One layout of the on-screen keyboard: a grid of keys built from a constant
// key table, switched as a whole between the unshifted and shifted state.
#include <cstdint>
#include <vector>

#include "ui/CWidget.h"

class CBmp;
class CKey;
class CKeyboardWidget;
class IKeyFactory;

// One row of a key table. Captions are null-terminated; "" for none.
struct KeyDef {
    const IKeyFactory* m_factory;
    char16_t m_char;
    char16_t m_shiftedChar;
    const char16_t* m_label;
    const char16_t* m_shiftedLabel;
};

class CKeyboardLayout : public CWidget {
public:
    CKeyboardLayout();

    int Create() override;
    // Lays the table out row by row in equal cells; a key covers its column
    // span. The grid ends after the rows, at a row without factory or at
    // the end of the table. Ends unshifted.
    virtual void BuildKeys(const KeyDef* table, int count, int columns, int rows);
    // Every key relabelled for the state, then one repaint of the layout.
    virtual void SetShifted(int32_t state);

    const std::vector<CKey*>& GetKeys() const { return m_keys; }

    CKeyboardWidget* m_keyboard = nullptr;  // set by the keyboard
    CBmp* m_keyImage = nullptr;             // skin images, not owned
    CBmp* m_keyPressedImage = nullptr;

protected:
    // The key images of ids 10 and 11 from the skin storage.
    void UseSkinKeyImages();

private:
    CKey* AddKey(const KeyDef& def, int x, int y, int cellWidth, int cellHeight);

    std::vector<CKey*> m_keys;  // children, in table order
};

// The three layouts: a table each, 39 keys in 10 columns and 4 rows.
class CKeyLayoutRussian : public CKeyboardLayout {
public:
    CKeyLayoutRussian();
    int Create() override;
};

class CKeyLayoutLatin : public CKeyboardLayout {
public:
    CKeyLayoutLatin();
    int Create() override;
};

class CKeyLayoutNum : public CKeyboardLayout {
public:
    CKeyLayoutNum();
    int Create() override;
};
