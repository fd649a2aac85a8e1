#pragma once
// One bitmap, at its natural size or stretched once, at creation, to the
// widget's size. The owner's image is never freed here; the stretched copy
// belongs to the widget. A source already at the widget's size, without
// colour key or alpha, needs no copy and is drawn itself.
#include <memory>

#include "ui/CBmp.h"
#include "ui/CWidget.h"

class CImageWidget : public CWidget {
public:
    // Takes the image's size, or makes the stretched copy.
    int Create() override;
    void Draw(CMemDC& dc) override;
    // Draws the source scaled into the copy.
    virtual void RenderImage();

    CBmp* m_image = nullptr;  // set by the owner before Create
    bool m_stretch = false;
    CBmp* m_sourceImage = nullptr;
    bool m_ownsImage = false;
    // Where a stretched image grows instead of scaling evenly: the source's
    // row (column) at this place is repeated as often as the widget is
    // taller (wider), and every other row keeps its size, so that rounded
    // corners and bands stay as drawn. -1: scaled evenly that way.
    int m_seamRow = -1;
    int m_seamColumn = -1;

private:
    bool SourceIsItsOwnCopy() const;
    bool HasSeams() const { return m_seamRow >= 0 || m_seamColumn >= 0; }
    // The source into the copy pixel for pixel, grown at its seams, scaled
    // evenly along a side without one; drawn with the source's colour key
    // and alpha.
    void RenderAtSeams();

    std::unique_ptr<CBmp> m_scaledCopy;
};
