#pragma once
// A rich-text view on a headless root with the fake font of known widths
// ("a" 7, "i" 3, "W" 11 pixels), focused so that typed keys reach it.
#include <memory>
#include <string>

#include "tests/support/FakeFont.h"
#include "tests/support/ui/HeadlessRoot.h"
#include "ui/CRtfEdit.h"
#include "ui/CScrollableWidget.h"
#include "ui/CTextFont.h"

#include <gtest/gtest.h>

class RtfEditFixture : public ::testing::Test {
protected:
    RtfEditFixture() {
        // The shared default font is made real before the fake one is in.
        GetDefaultFont();
        m_fake = std::make_unique<testsupport::FakeFont::Scope>();
        m_font.Create();
    }

    CRtfEdit* Make(int width, int height, bool editable = true, bool selectable = false,
                   int scale = 1) {
        m_edit = new CRtfEdit(scale);
        m_edit->SetX(10);
        m_edit->SetY(10);
        m_edit->SetWidth(width);
        m_edit->SetHeight(height);
        m_edit->SetEditable(editable);
        m_edit->SetSelectable(selectable);
        m_edit->SetFont(&m_font);
        ui.Add(m_edit);
        m_edit->SetFocus();
        return m_edit;
    }

    void Append(const std::u16string& text) {
        m_edit->AppendText(ZENTO_CString(text), 0xFF000000, &m_font);
    }

    std::u16string Text() { return std::u16string(m_edit->GetText().GetText()); }
    std::u16string Selected() { return std::u16string(m_edit->GetSelectedText().GetText()); }

    // The text of each line, fillers and breaks left out.
    std::vector<std::u16string> Lines() const {
        std::vector<std::u16string> lines;
        for (const auto& line : m_edit->GetLines().paragraphs) {
            std::u16string text;
            for (const CRtfEdit::CChunk* chunk : line.chunks) {
                if (chunk->GetKind() == CRtfEdit::ChunkText ||
                    chunk->GetKind() == CRtfEdit::ChunkImage) {
                    text += m_edit->GetChunkText(chunk).ToStdString();
                }
            }
            lines.push_back(text);
        }
        return lines;
    }

    CRtfEdit::CChunk* ChunkAt(int line, int index) const {
        return m_edit->GetLines().paragraphs.at(line).chunks.at(index);
    }

    // A window point inside a chunk, x pixels from its left edge.
    std::pair<int, int> PointIn(const CRtfEdit::CChunk* chunk, int x) const {
        const WidgetRect box = m_edit->GetChunkScreenRect(chunk);
        return {box.left + x, box.top + 2};
    }

    void DragBetween(const CRtfEdit::CChunk* from, int fromX, const CRtfEdit::CChunk* to, int toX) {
        const auto [x1, y1] = PointIn(from, fromX);
        const auto [x2, y2] = PointIn(to, toX);
        ui.Press(x1, y1);
        ui.Move(x2, y2);
        ui.Release(x2, y2);
    }

    testsupport::HeadlessRoot ui;
    std::unique_ptr<testsupport::FakeFont::Scope> m_fake;
    CTextFont m_font;
    CRtfEdit* m_edit = nullptr;
};
