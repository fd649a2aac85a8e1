// The template and smile pickers over a chat on the headless root, with the
// real skin and a real database file: what they list, what a tap puts into
// the chat's input box, and their pictures at both screen sizes.
#include <string>
#include <vector>

#include "imcore/SmileCodes.h"
#include "screens/CMessageDlg.h"
#include "screens/CSmileDlg.h"
#include "screens/CTemplateDlg.h"
#include "tests/app/ContactScreenWorld.h"
#include "ui/CListWidget.h"
#include "ui/CRtfEdit.h"
#include "ui/CScrollableWidget.h"
#include "ui/CWidgetRef.h"

namespace {

// A chat with Anna and a picker opened over it by its tool bar action.
template <class Picker, class ShowAction>
struct PickerOverChat {
    explicit PickerOverChat(ContactScreenWorld& w)
        : chat(w.OpenSized(new CMessageDlg(w.anna, nullptr))) {}

    // Runs the action on the chat, gives the window a turn and then searches under the chat only.
    // The result is null if no picker of this type was opened, so the tests assert it before use.
    Picker* Show(ContactScreenWorld& w) {
        ShowAction(chat).Execute(nullptr);
        w.ui.Turn();
        return w.ui.Find<Picker>({}, chat);
    }
    std::u16string Input() const { return chat->GetInput()->GetText().ToStdString(); }

    CMessageDlg* chat;
};

using TemplatePicker = PickerOverChat<CTemplateDlg, CActionShowTemplate>;
using SmilePicker = PickerOverChat<CSmileDlg, CActionShowSmile>;

// Looks in one place only: a scrollable view directly under the picker, then the direct children
// of its moved area. The first list found wins, and null means there is none.
CListWidget* ListOf(CWidget* picker) {
    for (CWidget* child : picker->GetChildren()) {
        if (auto* view = dynamic_cast<CScrollableWidget*>(child)) {
            for (CWidget* item : view->GetMovedArea()->GetChildren()) {
                if (auto* list = dynamic_cast<CListWidget*>(item)) {
                    return list;
                }
            }
        }
    }
    return nullptr;
}

// Needs a picker that has a list whose items are all buttons, since the cast is unchecked. The
// texts keep the order of m_items.
std::vector<std::u16string> ItemTexts(CWidget* picker) {
    std::vector<std::u16string> texts;
    for (CWidget* item : ListOf(picker)->m_items) {
        texts.push_back(static_cast<CButton*>(item)->GetText().ToStdString());
    }
    return texts;
}

TEST(TemplatePicker, ListsTheStoredTemplatesInTheirOrder) {
    ContactScreenWorld w;
    // Added before the picker opens, so the stored order has a known last entry to compare with.
    w.Store()->AddTemplate(u"До встречи!");
    TemplatePicker chat(w);
    CTemplateDlg* picker = chat.Show(w);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(ItemTexts(picker), w.Store()->GetTemplates());
    EXPECT_EQ(ItemTexts(picker).back(), u"До встречи!");
    EXPECT_NE(w.ui.FindByText(u"Шаблоны", picker), nullptr);
    EXPECT_EQ(picker->GetWidth(), chat.chat->GetWidth());
    EXPECT_EQ(picker->GetHeight(), chat.chat->GetHeight());
}

TEST(TemplatePicker, WithNoStoredTemplateOnlyTheTitleAndCloseShow) {
    ContactScreenWorld w;
    for (const std::u16string& text : w.Store()->GetTemplates()) {
        w.Store()->DeleteTemplate(text);
    }
    TemplatePicker chat(w);
    CTemplateDlg* picker = chat.Show(w);
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(ListOf(picker)->m_items.empty());
    EXPECT_NE(w.ui.FindByText(u"Закрыть", picker), nullptr);
    // Taken before the tap, because the tap is expected to destroy the picker; the reference then
    // reads null where the plain pointer would dangle.
    CWidgetRef<CWidget> ref(picker);
    w.TapAndSettle(w.ui.FindByText(u"Закрыть", picker));
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_EQ(chat.Input(), u"");
}

TEST(TemplatePicker, AChosenTemplateIsAppendedRightAfterTheTypedTextAndThePickerCloses) {
    ContactScreenWorld w;
    TemplatePicker chat(w);
    // Typing goes to the focused widget, so the input box takes the focus first.
    chat.chat->GetInput()->SetFocus();
    w.ui.Type(u"Ок.");
    CTemplateDlg* picker = chat.Show(w);
    ASSERT_NE(picker, nullptr);
    CWidgetRef<CWidget> ref(picker);
    w.TapAndSettle(w.ui.FindByText(u"Привет, как дела?", picker));
    // The two texts meet with no space put between them.
    EXPECT_EQ(chat.Input(), u"Ок.Привет, как дела?");
    EXPECT_EQ(ref.Get(), nullptr);
}

TEST(SmilePicker, AChosenSmileGoesInAtTheCaretAndItsTagIsTheInputsText) {
    ContactScreenWorld w;
    SmilePicker chat(w);
    CRtfEdit* input = chat.chat->GetInput();
    input->SetFocus();
    w.ui.Type(u"ab");
    // The caret behind the first character.
    input->SetCaret(input->GetLines().paragraphs.at(0).chunks.at(0));
    CSmileDlg* picker = chat.Show(w);
    ASSERT_NE(picker, nullptr);
    CListWidget* list = ListOf(picker);
    // Guards the index below: the third item stands for the third id only while the list has one
    // item per id, in the same order.
    ASSERT_EQ(list->m_items.size(), GetSmileIdList().size());
    const int third = GetSmileIdList().at(2);
    CWidgetRef<CWidget> ref(picker);
    w.TapAndSettle(list->m_items.at(2));
    // With the caret between the two letters, the tag lands between a and b; a smile appended at
    // the end would give ab and then the tag.
    EXPECT_EQ(chat.Input(), u"a" + FormatSmileTag(third) + u"b");
    EXPECT_EQ(ref.Get(), nullptr);
    // The smile stands in the box as its picture.
    int images = 0;
    // The text check alone would also pass if the tag had gone in as ordinary letters, so the
    // image chunks are counted too.
    for (const CRtfEdit::CChunk* chunk : input->GetLines().paragraphs.at(0).chunks) {
        images += chunk->GetKind() == CRtfEdit::ChunkImage ? 1 : 0;
    }
    EXPECT_EQ(images, 1);
}

struct PickerSize {
    const char* size;
    int scale;
};

class PickerPictures : public ::testing::TestWithParam<PickerSize> {
protected:
    // Gives each size a reference picture of its own, such as templates_240x320 and
    // templates_480x640.
    std::string Name(const char* what) const { return std::string(what) + "_" + GetParam().size; }
};

TEST_P(PickerPictures, TheTemplatePicker) {
    // The world is built inside the callback, so it is made and dropped while the given size and
    // scale are in force. A failed ASSERT leaves only the lambda, not the test function.
    OnScreen(GetParam().size, GetParam().scale, [&] {
        ContactScreenWorld w;
        TemplatePicker chat(w);
        ASSERT_NE(chat.Show(w), nullptr);
        w.ui.Paint();
        EXPECT_TRUE(w.ui.MatchesGolden("screens", Name("templates")));
    });
}

TEST_P(PickerPictures, TheSmilePickerInSevenColumns) {
    OnScreen(GetParam().size, GetParam().scale, [&] {
        ContactScreenWorld w(kBlackSchemeKey);
        SmilePicker chat(w);
        CSmileDlg* picker = chat.Show(w);
        ASSERT_NE(picker, nullptr);
        // Checked apart from the picture, so a wrong column count is reported as a number; it is
        // seven at both scales.
        EXPECT_EQ(ListOf(picker)->m_columns, 7);
        w.ui.Paint();
        EXPECT_TRUE(w.ui.MatchesGolden("screens", Name("smiles")));
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, PickerPictures,
                         ::testing::Values(PickerSize{"240x320", 1}, PickerSize{"480x640", 2}),
                         [](const auto& info) {
                             // Swaps the x at index 3 for an underscore, so 240x320 becomes
                             // 240_320 in the test's name. This counts on a width of three digits;
                             // the picture names keep the x.
                             return std::string(info.param.size).replace(3, 1, "_");
                         });

}  // namespace
