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

private:
    bool SourceIsItsOwnCopy() const;

    std::unique_ptr<CBmp> m_scaledCopy;
};
