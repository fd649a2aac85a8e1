// The headless root's own helpers and loop turn: lookups, pictures, and a
// failing turn that ends only itself.
#include "tests/ui/WidgetTestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

namespace {

// A widget with a caption, registered for FindByText.
class Caption : public CWidget {
public:
    explicit Caption(std::u16string text) : m_text(std::move(text)) {}
    std::u16string m_text;
};

TEST(HeadlessRoot, FindsWidgetsByClassConditionAndText) {
    testsupport::HeadlessRoot ui;
    auto* panel = ui.Add(new CWidget);
    auto* first = ui.Add(new Caption(u"Отмена"), panel);
    auto* second = ui.Add(new Caption(u"Готово"), panel);
    EXPECT_EQ(ui.Find<Caption>(), first);
    EXPECT_EQ(ui.Find<Caption>([](Caption& c) { return c.m_text == u"Готово"; }), second);
    EXPECT_EQ(ui.Find<ProbeWidget>(), nullptr);
    EXPECT_EQ(ui.FindByText(u"Готово"), nullptr);  // no reader for the class yet
    testsupport::HeadlessRoot::RegisterTextReader<Caption>([](Caption& c) { return c.m_text; });
    EXPECT_EQ(ui.FindByText(u"Готово"), second);
    EXPECT_EQ(ui.FindByText(u"Нет"), nullptr);
}

TEST(HeadlessRoot, SavedPictureIsTheVisibleHalf) {
    testsupport::HeadlessRoot ui(240, 320);
    ui.Add(MakeBox(0, 0, 10, 10, 0xFF123456));
    ui.Paint();
    const std::string path = ::testing::TempDir() + "headless_root_saved.png";
    ASSERT_TRUE(ui.SavePng(path));
    testsupport::PngImage image;
    ASSERT_TRUE(testsupport::ReadPng(path, 3, image));
    std::remove(path.c_str());
    EXPECT_EQ(image.width, 240);
    EXPECT_EQ(image.height, 320);
    // Blue, green, red: the pixel order of the back buffer.
    EXPECT_EQ(image.pixels[0], 0x56);
    EXPECT_EQ(image.pixels[2], 0x12);
}

// Throws when run.
class Throwing : public IAction {
public:
    int Execute(CWidget*) override { throw std::runtime_error("turn fails"); }
    int IsDeferred() override { return 1; }
};

TEST(HeadlessRoot, AnExceptionEndsOnlyItsTurn) {
    testsupport::HeadlessRoot ui;
    std::vector<std::string> log;
    auto* widget = ui.Add(new CWidget);
    Throwing throwing;
    RecordingAction after("after", true, log);
    widget->RunActions({&throwing, &after});
    EXPECT_NO_THROW(ui.Turn());
    ui.Turn();
    EXPECT_EQ(log, (std::vector<std::string>{"after-"}));
}

}  // namespace
