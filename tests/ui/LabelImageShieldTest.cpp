// Labels, image widgets and the count badge.
#include <cstring>
#include <memory>
#include <random>

#include "tests/ui/SkinImages.h"
#include "tests/ui/ToolkitTestUtil.h"
#include "ui/CImageWidget.h"
#include "ui/CLableWidget.h"
#include "ui/CShieldWidget.h"
#include "ui/ColorScheme.h"
#include "ui/ScreenInfo.h"

#include <gtest/gtest.h>

namespace {

TEST(Label, TakesTheSizeOfItsTextAndCentresItInALargerBox) {
    testsupport::HeadlessRoot ui;
    ui.Add(MakeBox(0, 0, 240, 320, 0xFF000000));
    auto* label = ui.Add(new CLableWidget);
    ASSERT_EQ(0, label->SetText(u"Контакты", 0xFFFFFF, nullptr));
    // The label is as large as the text rendered on its own.
    CTextBmp text;
    ASSERT_EQ(0, text.RenderText(u"Контакты", 0xFFFFFF, nullptr, 0xFFFFFFFF));
    EXPECT_EQ(label->GetWidth(), text.GetWidth());
    EXPECT_EQ(label->GetHeight(), text.GetHeight());
    EXPECT_EQ(ui.FindByText(u"Контакты"), label);

    // Centred both ways in a box 40 wider and 20 higher: the same picture
    // shifted by 20 and 10.
    ui.Paint();
    CMemDC plain;
    MakeSurface(plain, text.GetWidth(), text.GetHeight());
    for (int y = 0; y < text.GetHeight(); ++y) {
        for (int x = 0; x < text.GetWidth(); ++x) {
            plain.SetPixel(x, y, ui.Pixel(x, y), false);
        }
    }
    label->SetWidth(text.GetWidth() + 40);
    label->SetHeight(text.GetHeight() + 20);
    label->m_alignment = 5;
    ui.Paint();
    int differences = 0;
    for (int y = 0; y < text.GetHeight(); ++y) {
        for (int x = 0; x < text.GetWidth(); ++x) {
            differences += ui.Pixel(x + 20, y + 10) != (plain.GetPixel(x, y, false) & 0xFFFFFF);
        }
    }
    EXPECT_EQ(differences, 0);
    EXPECT_EQ(ui.Pixel(5, 5), 0u);
}

TEST(ImageWidget, TakesTheImagesSizeOrStretchesACopy) {
    std::unique_ptr<CBmp> image{NewSolidImage(96, 96, 0)};
    for (int y = 0; y < 96; ++y) {
        for (int x = 0; x < 96; ++x) {
            image->SetPixel(x, y, static_cast<uint32_t>(x << 8 | y), false);  // green x, blue y
        }
    }
    testsupport::HeadlessRoot ui;
    auto* natural = new CImageWidget;
    natural->m_image = image.get();
    ui.Add(natural);
    EXPECT_EQ(natural->GetWidth(), 96);
    EXPECT_FALSE(natural->m_ownsImage);

    auto* stretched = new CImageWidget;
    stretched->m_image = image.get();
    stretched->m_stretch = true;
    stretched->SetX(100);
    stretched->SetWidth(48);
    stretched->SetHeight(48);
    ui.Add(stretched);
    EXPECT_TRUE(stretched->m_ownsImage);
    EXPECT_EQ(stretched->m_sourceImage, image.get());
    ASSERT_NE(stretched->m_image, image.get());
    EXPECT_EQ(stretched->m_image->GetWidth(), 48);
    ui.Paint();
    // Every second pixel of every second row.
    for (int i : {0, 1, 17, 47}) {
        EXPECT_EQ(ui.Pixel(100 + i, i), static_cast<uint32_t>((2 * i) << 8 | 2 * i)) << i;
    }
    EXPECT_EQ(ui.Pixel(95, 95), static_cast<uint32_t>(95 << 8 | 95));
}

// Stretched to its own size, a source is shown itself when its copy would
// equal it (no colour key, no alpha) and copied as before otherwise: the
// picture is the one the copy gives, on random images.
TEST(ImageWidget, AStretchToTheSourcesOwnSizeShowsWhatTheCopyWould) {
    std::mt19937 random(7);
    for (int run = 0; run < 12; ++run) {
        const int width = 1 + static_cast<int>(random() % 200);
        const int height = 1 + static_cast<int>(random() % 200);
        BitmapFormat format;
        format.width = width;
        format.height = height;
        format.bitsPerPixel = run % 3 == 2 ? 32 : 24;
        format.alignment = run % 2 == 0 ? 4 : 1;
        format.alpha = run % 3 == 2;
        format.colourKey = run % 4 == 1;
        CBmp source;
        ASSERT_EQ(0, source.Create(format));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint32_t pixel = random() % 4 == 0 ? 0xFF00FF : random();
                source.SetPixel(x, y, format.alpha ? pixel : pixel & 0xFFFFFF, false);
            }
        }
        // The copy as it was always made: cleared, then the source scaled in.
        BitmapFormat copyFormat;
        copyFormat.width = width;
        copyFormat.height = height;
        copyFormat.bitsPerPixel = format.bitsPerPixel;
        copyFormat.alignment = format.alignment;
        CBmp copy;
        ASSERT_EQ(0, copy.Create(copyFormat));
        std::memset(copy.GetBuffer(), 0, copy.GetBufferSize());
        source.DrawScaled(copy, 0, 0, width, height);

        testsupport::HeadlessRoot shown;
        shown.Add(MakeBox(0, 0, 240, 320, 0xFF336699));
        auto* stretched = new CImageWidget;
        stretched->m_image = &source;
        stretched->m_stretch = true;
        stretched->SetX(3);
        stretched->SetWidth(width);
        stretched->SetHeight(height);
        shown.Add(stretched);
        shown.Paint();
        const bool plain = !format.alpha && !format.colourKey;
        EXPECT_EQ(plain, stretched->m_image == &source) << run;
        EXPECT_EQ(!plain, stretched->m_ownsImage) << run;

        testsupport::HeadlessRoot expected;
        expected.Add(MakeBox(0, 0, 240, 320, 0xFF336699));
        auto* natural = new CImageWidget;
        natural->m_image = &copy;
        natural->SetX(3);
        expected.Add(natural);
        expected.Paint();
        for (int y = 0; y < 320; ++y) {
            for (int x = 0; x < 240; ++x) {
                ASSERT_EQ(expected.Pixel(x, y), shown.Pixel(x, y)) << run << " " << x << "," << y;
            }
        }
    }
}

// A badge at (100, 100) on a black screen.
CShieldWidget* AddShield(testsupport::HeadlessRoot& ui) {
    ui.Add(MakeBox(0, 0, 240, 320, 0xFF000000));
    auto* shield = new CShieldWidget;
    shield->SetX(100);
    shield->SetY(100);
    return ui.Add(shield);
}

TEST(Shield, ShowsItsNumberOnlyWhileItHasACaption) {
    SkinImages skin(kBlueSchemeKey, GetScale());
    ASSERT_TRUE(skin.Loaded());
    testsupport::HeadlessRoot ui;
    CShieldWidget* shield = AddShield(ui);
    EXPECT_FALSE(shield->IsVisible());
    EXPECT_EQ(shield->GetWidth(), 15 * GetScale());

    shield->SetCaption(u"3");
    EXPECT_TRUE(shield->IsVisible());
    EXPECT_EQ(shield->GetCaption(), u"3");
    EXPECT_EQ(ui.FindByText(u"3"), shield->GetLabel());
    EXPECT_EQ(shield->GetLabel()->GetX(), 2 * GetScale());
    ui.Paint();
    // The badge picture is there, and white ink of the number on it.
    EXPECT_NE(ui.Pixel(100 + 7 * GetScale(), 100 + 5 * GetScale()), 0u);
    int white = 0;
    for (int y = 100; y < 100 + 15 * GetScale(); ++y) {
        for (int x = 100; x < 100 + 15 * GetScale(); ++x) {
            white += ui.Pixel(x, y) == 0xFFFFFF;
        }
    }
    EXPECT_GT(white, 3);

    shield->SetCaption(u"");
    EXPECT_FALSE(shield->IsVisible());
    ui.Paint();
    EXPECT_EQ(ui.Pixel(100 + 7 * GetScale(), 100 + 7 * GetScale()), 0u);
}

// A count wider than the picture widens the badge towards its left, its
// right edge where its owner put it: the number stays on the picture, and
// nothing is drawn beside the badge. Back to one digit, back to the picture.
TEST(Shield, ACountWiderThanThePictureStaysOnIt) {
    SkinImages skin(kBlueSchemeKey, GetScale());
    ASSERT_TRUE(skin.Loaded());
    const int s = GetScale();
    testsupport::HeadlessRoot ui;
    CShieldWidget* shield = AddShield(ui);
    const int right = 100 + 15 * s;
    for (const char16_t* count : {u"110", u"9999", u"7"}) {
        SCOPED_TRACE(std::u16string(count).size());
        shield->SetCaption(count);
        ui.Paint();
        EXPECT_EQ(shield->GetX() + shield->GetWidth(), right);
        EXPECT_EQ(shield->GetWidth() == 15 * s, std::u16string(count).size() == 1);
        const CLableWidget* label = shield->GetLabel();
        // The picture across the whole of the number, and a column of it
        // on either side.
        const int middle = label->GetAbsY() + label->GetHeight() / 2;
        for (int x = label->GetAbsX() - 1; x <= label->GetAbsX() + label->GetTextWidth(); ++x) {
            ASSERT_NE(ui.Pixel(x, middle), 0u) << "the number off its picture at " << x;
        }
        // Nothing beside the badge.
        for (int y = 100; y < 100 + 15 * s; ++y) {
            for (int x = 40; x < 160; ++x) {
                if (x < shield->GetX() || x >= right) {
                    ASSERT_EQ(ui.Pixel(x, y), 0u) << "drawn beside the badge at " << x << "," << y;
                }
            }
        }
    }
}

}  // namespace
