/*
 * Looks pictures up by id in CResourceStrorage and gives a button its normal and pressed ones,
 * with normal current.
 */
#include "ui/SkinImages.h"

#include "ui/CButton.h"
#include "ui/CResourceStrorage.h"

CBmp* SkinImage(int id) {
    return CResourceStrorage::GetInstance(nullptr)->GetImage(id);
}

void SetSkinImages(CButton* button, int normal, int pressed) {
    button->m_normalImage = SkinImage(normal);
    button->m_currentImage = button->m_normalImage;
    button->m_pressedImage = SkinImage(pressed);
}
