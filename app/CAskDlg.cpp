#include "app/CAskDlg.h"

#include <algorithm>

#include "ui/CImageWidget.h"
#include "ui/CLableWidget.h"
#include "ui/CResourceStrorage.h"
#include "ui/CScrollableWidget.h"
#include "ui/CScrollbar.h"
#include "ui/CTextFont.h"
#include "ui/CWidgetActions.h"
#include "ui/ColorScheme.h"
#include "ui/ScreenInfo.h"
#include "ui/SkinImages.h"

namespace {

void AddLabel(CWidget* box, const ZENTO_CString& text, uint32_t colour, int width, int height,
              int y) {
    auto* label = new CLableWidget;
    label->SetText(text, colour, nullptr);
    label->m_alignment = 5;
    label->SetX(0);
    label->SetY(y);
    label->SetWidth(width);
    label->SetHeight(height);
    box->AddChild(label);
}

}  // namespace

CAskDlg::CAskDlg() {
    SetBackgroundMode(2);
    SetCornerRadius(0);
    // Taps on the veil stay with the box and never reach the screen below.
    SetClickable(true);
}

int CAskDlg::Create() {
    CWidget* parent = GetParent();
    if (parent != nullptr) {
        SetWidth(parent->GetWidth());
        SetHeight(parent->GetHeight());
    }
    const ColorSchemeRecord& colours = ColorSchemeOf(this);
    SetBackgroundColor(colours.colors[5] & 0xA0FFFFFF);
    const int s = GetScale();

    auto* panel = new CImageWidget;
    panel->m_image = SkinImage(kPanelImageId);
    const int pictureHeight = panel->m_image != nullptr ? panel->m_image->GetHeight() : 0;
    if (m_fitsQuestion) {
        const int textWidth = GetWidth() - 2 * kFittedSideRoom * s;
        m_question = WrapTextToWidth(m_questionHead, textWidth, nullptr);
        m_question += u"\n";
        m_question += WrapTextToWidth(m_questionBody, textWidth, nullptr);
    }
    int panelWidth = panel->m_image != nullptr ? panel->m_image->GetWidth() : GetWidth();
    const int fitted = m_fitsQuestion && panel->m_image != nullptr ? FittedQuestionHeight() : 0;
    const int fittedRoom = (kNoteTop - kFittedQuestionTop) * s;
    // Never taller than the screen.
    const int growth = std::clamp(fitted - fittedRoom, 0, std::max(0, GetHeight() - pictureHeight));
    const int panelHeight = pictureHeight + growth;
    if (panel->m_image != nullptr && (panelWidth < GetWidth() || growth > 0)) {
        // A landscape screen is wider than the picture: the panel, its
        // texts and its buttons span the screen, so that no line is cut at
        // the sides and the screen behind shows only through the veil.
        panelWidth = std::max(panelWidth, GetWidth());
        panel->m_stretch = true;
        panel->m_seamRow = kPanelSeamRow * s;
        panel->SetWidth(panelWidth);
        panel->SetHeight(panelHeight);
    }
    panel->SetX(0);
    panel->SetY(GetHeight() - panelHeight);
    AddChild(panel);
    const int panelY = panel->GetY();

    AddLabel(this, m_title, colours.colors[2], panelWidth, 20 * s, panelY + 3 * s);
    if (fitted > fittedRoom + growth) {
        AddScrolledQuestion(panelY + kFittedQuestionTop * s, fittedRoom + growth, panelWidth,
                            colours.colors[4]);
    } else if (fitted > 0) {
        // Centred between the title and the note, which moves down with
        // the growth.
        AddLabel(this, m_question, colours.colors[4], panelWidth, fittedRoom + growth,
                 panelY + kFittedQuestionTop * s);
    } else {
        AddLabel(this, m_question, colours.colors[4], panelWidth, kQuestionHeight * s,
                 panelY + kQuestionTop * s);
    }
    AddLabel(this, m_note, colours.colors[3], panelWidth, 20 * s, panelY + kNoteTop * s + growth);

    m_buttonBar = new CButtonBar;
    m_buttonBar->SetX(0);
    m_buttonBar->SetY(GetHeight() - 65 * s);
    m_buttonBar->SetWidth(panelWidth);
    m_buttonBar->SetHeight(60 * s);
    m_buttonBar->SetBackgroundMode(0);
    AddChild(m_buttonBar);

    // Marks the box created and applies the scheme.
    return CWidget::Create();
}

int CAskDlg::FittedQuestionHeight() const {
    TextBox box;
    if (!MeasureRenderedText(m_question, nullptr, box)) {
        return 0;
    }
    // The label's block is centred on it: it ends above the note while it
    // is no taller than this.
    const int room = (2 * (kNoteTop - kQuestionTop) - kQuestionHeight) * GetScale();
    return box.height > room ? box.height : 0;
}

void CAskDlg::AddScrolledQuestion(int top, int height, int width, uint32_t colour) {
    const int s = GetScale();
    // Wrapped as in m_question.
    const ZENTO_CString head =
        WrapTextToWidth(m_questionHead, GetWidth() - 2 * kFittedSideRoom * s, nullptr);
    TextBox headBox;
    TextBox lineBox;
    MeasureRenderedText(head, nullptr, headBox);
    // A line's height: one letter's.
    MeasureRenderedText(u"Ж", nullptr, lineBox);
    // Whole lines of the body in sight, the room's remainder shared above
    // the head and below the body.
    const int room = std::max(0, height - headBox.height);
    const int line = std::max(1, lineBox.height);
    const int viewHeight = room >= line ? room - room % line : room;
    const int blockTop = top + (room - viewHeight) / 2;

    auto* view = new CScrollableWidget(width, viewHeight, s);
    view->SetX(0);
    view->SetY(blockTop + headBox.height);
    AddChild(view);
    const int frameWidth = view->GetBar() != nullptr ? view->GetBar()->GetX() : width;
    const ZENTO_CString body =
        WrapTextToWidth(m_questionBody, frameWidth - 2 * kFittedSideRoom * s, nullptr);
    TextBox bodyBox;
    MeasureRenderedText(body, nullptr, bodyBox);
    // One block, its lines starting at one left edge, centred beside the bar.
    const int left = std::max(0, (frameWidth - std::max(headBox.width, bodyBox.width)) / 2);

    auto* headLabel = new CLableWidget;
    headLabel->SetText(head, colour, nullptr);
    headLabel->SetX(left);
    headLabel->SetY(blockTop);
    AddChild(headLabel);

    auto* bodyLabel = new CLableWidget;
    bodyLabel->SetText(body, colour, nullptr);
    bodyLabel->SetX(left);
    bodyLabel->SetY(0);
    view->AddChild(bodyLabel);
    view->SetContentHeight(bodyBox.height);
}

void CAskDlg::AddButton(CButton* button) {
    if (m_buttonBar == nullptr || button == nullptr) {
        return;
    }
    // Without its fill before the bar adds it: the bar's AddChild may paint
    // it at once (a tap's handling holds no repaints), and nothing would
    // paint the fill away again until something else asked.
    button->SetBackgroundMode(0);
    m_buttonBar->AddButton(button);
}

CButton* MakeAskButton(const ZENTO_CString& caption, int imageId) {
    auto* button = new CButton;
    CBmp* image = SkinImage(imageId);
    button->m_normalImage = image;
    button->m_pressedImage = image;
    button->m_currentImage = image;
    button->SetText(caption, 0, nullptr);
    button->m_textAlignment = kAlignHCenter | kAlignBottom;
    button->m_imageAlignment = kAlignHCenter;
    return button;
}

CAskDlg* ShowNotice(CWidget* parent, const ZENTO_CString& title, const ZENTO_CString& question,
                    const ZENTO_CString& note) {
    auto* box = new CAskDlg;
    box->m_title = title;
    box->m_question = question;
    box->m_note = note;
    parent->AddChild(box);
    CButton* yes = MakeAskButton(u"Да", CAskDlg::kYesImageId);
    box->AddButton(yes);
    yes->m_actions.push_back(new CActionClose(box));
    return box;
}

CAskDlg* TellSettingsNotSaved(CWidget* screen, const ZENTO_CString& title) {
    return ShowNotice(screen, title, u"Не удалось сохранить\nнастройки",
                      u"Проверьте место на диске.");
}

YesNoBox AskYesNo(CWidget* parent, const ZENTO_CString& title, const ZENTO_CString& question,
                  const ZENTO_CString& note) {
    YesNoBox answers;
    answers.box = new CAskDlg;
    answers.box->m_title = title;
    answers.box->m_question = question;
    answers.box->m_note = note;
    parent->AddChild(answers.box);
    answers.yes = MakeAskButton(u"Да", CAskDlg::kYesImageId);
    answers.box->AddButton(answers.yes);
    answers.no = MakeAskButton(u"Нет", CAskDlg::kNoImageId);
    answers.no->m_actions.push_back(new CActionClose(answers.box));
    answers.box->AddButton(answers.no);
    return answers;
}
