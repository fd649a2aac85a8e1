/*
 * A layout's constructor fetches the two images its plain keys share, and its Create hands the
 * layout's table to BuildKeys, where AddKey makes, fills and places one key per table row. The
 * cells are cut from the layout's own width and height, so both must be set before Create runs.
 * m_keys keeps the table order and is what SetShifted walks.
 */
#include "ui/CKeyboardLayout.h"

#include "ui/CKey.h"
#include "ui/CResourceStrorage.h"
#include "ui/KeyLayoutTables.h"

namespace {

constexpr int kKeyImageId = 10;         // "key_back.png"
constexpr int kKeyPressedImageId = 11;  // "key_back_active.png"

}  // namespace

CKeyboardLayout::CKeyboardLayout() {
    SetFocusable(false);
}

int CKeyboardLayout::Create() {
    return CWidget::Create();
}

void CKeyboardLayout::UseSkinKeyImages() {
    CResourceStrorage* storage = CResourceStrorage::GetInstance(nullptr);
    m_keyImage = storage->GetImage(kKeyImageId);
    m_keyPressedImage = storage->GetImage(kKeyPressedImageId);
}

void CKeyboardLayout::BuildKeys(const KeyDef* table, int count, int columns, int rows) {
    // Whole pixels only: a width of 235 in 10 columns gives cells of 23 and leaves 5 pixels free
    // at the right.
    const int cellWidth = GetWidth() / columns;
    const int cellHeight = GetHeight() / rows;
    int next = 0;
    for (int row = 0, y = 0; row < rows; ++row, y += cellHeight) {
        for (int c = 0; c < columns;) {
            // A short table ends the grid rather than being read past its end.
            if (next >= count || table[next].m_factory == nullptr) {
                // AddKey only stores the captions; SetShifted makes them the keys' text, so both
                // ways out of the grid call it.
                SetShifted(0);
                return;
            }
            // The span counts in cells: 39 keys fill 10 by 4 when one of them is two wide.
            c += AddKey(table[next++], c * cellWidth, y, cellWidth, cellHeight)->m_colSpan;
        }
    }
    SetShifted(0);
}

CKey* CKeyboardLayout::AddKey(const KeyDef& def, int x, int y, int cellWidth, int cellHeight) {
    CKey* key = def.m_factory->CreateKey();
    key->m_char = def.m_char;
    key->m_shiftedChar = def.m_shiftedChar;
    key->m_labels[0] = def.m_label;
    key->m_labels[1] = def.m_shiftedLabel;
    key->SetX(x);
    key->SetY(y);
    key->SetWidth(key->m_colSpan * cellWidth);
    key->SetHeight(key->m_rowSpan * cellHeight);
    key->m_normalImage = m_keyImage;
    key->m_currentImage = m_keyImage;
    key->m_pressedImage = m_keyPressedImage;
    // Needed before AddChild, since Create of the Shift and layout keys passes this pointer to
    // their actions.
    key->m_keyboard = m_keyboard;
    // Create runs here: the special keys take their own characters and images.
    AddChild(key);
    m_keys.push_back(key);
    return key;
}

void CKeyboardLayout::SetShifted(int32_t state) {
    for (CKey* key : m_keys) {
        key->SetShifted(state);
    }
    Invalidate(nullptr);
}

CKeyLayoutRussian::CKeyLayoutRussian() {
    UseSkinKeyImages();
}

int CKeyLayoutRussian::Create() {
    CKeyboardLayout::Create();
    BuildKeys(kRussianKeys, kKeysPerLayout, kLayoutColumns, kLayoutRows);
    return 0;
}

CKeyLayoutLatin::CKeyLayoutLatin() {
    UseSkinKeyImages();
}

int CKeyLayoutLatin::Create() {
    CKeyboardLayout::Create();
    BuildKeys(kLatinKeys, kKeysPerLayout, kLayoutColumns, kLayoutRows);
    return 0;
}

CKeyLayoutNum::CKeyLayoutNum() {
    UseSkinKeyImages();
}

int CKeyLayoutNum::Create() {
    CKeyboardLayout::Create();
    BuildKeys(kNumKeys, kKeysPerLayout, kLayoutColumns, kLayoutRows);
    return 0;
}
