#pragma once
// Pictures of the loaded skin by id, as screens and buttons take them.
class CBmp;
class CButton;

CBmp* SkinImage(int id);
// The button shows normal until pressed, then pressed.
void SetSkinImages(CButton* button, int normal, int pressed);
