#pragma once
// The smile picker ("Смайлики"): the smile pictures in a grid; a tap puts
// the chosen smile into the chat's input box at the caret, as a picture
// whose text is the smile's tag, and closes the picker.
#include "foundation/IAction.h"
#include "ui/CWidget.h"

class CMessageDlg;

class CSmileDlg : public CWidget {
public:
    // Inserts the smile at the input box's caret.
    class CActionAddText : public IAction {
    public:
        CActionAddText(CMessageDlg* chat, int smileId) : m_chat(chat), m_smileId(smileId) {}
        int Execute(CWidget* sender) override;
        int IsDeferred() override { return 0; }

    private:
        CMessageDlg* m_chat;
        int m_smileId;
    };

    // The chat is not owned; the picker is its child.
    explicit CSmileDlg(CMessageDlg* chat);
    int Create() override;

private:
    CMessageDlg* m_chat;
};

// The chat's smile button: a new picker over the chat.
class CActionShowSmile : public IAction {
public:
    explicit CActionShowSmile(CMessageDlg* chat) : m_chat(chat) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 1; }

private:
    CMessageDlg* m_chat;
};
