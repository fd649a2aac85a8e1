#pragma once
// The template picker ("Шаблоны"): the stored quick replies as a list; a
// tap appends the chosen one to the chat's input box and closes the picker.
#include <string>

#include "foundation/IAction.h"
#include "ui/CWidget.h"

class CMessageDlg;

class CTemplateDlg : public CWidget {
public:
    // Appends the template to the input box's text.
    class CActionAddText : public IAction {
    public:
        CActionAddText(CMessageDlg* chat, std::u16string text)
            : m_chat(chat), m_text(std::move(text)) {}
        int Execute(CWidget* sender) override;
        int IsDeferred() override { return 0; }

    private:
        CMessageDlg* m_chat;
        std::u16string m_text;
    };

    // The chat is not owned; the picker is its child.
    explicit CTemplateDlg(CMessageDlg* chat);
    int Create() override;

private:
    CMessageDlg* m_chat;
};

// The chat's template button: a new picker over the chat.
class CActionShowTemplate : public IAction {
public:
    explicit CActionShowTemplate(CMessageDlg* chat) : m_chat(chat) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 1; }

private:
    CMessageDlg* m_chat;
};
