#include "foundation/ZENTO_CTranslate.h"
#include "foundation/ZENTO_CXML.h"

#include "platform/Files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

std::string TempFile(const std::string& name, const std::string& content) {
    std::string path = "/tmp/velotak-dom-" + std::to_string(getpid()) + "-" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

ZENTO_CString ProgramPath(const std::string& native) {
    return ZENTO_CString(platform::FromNativePath(native));
}

TEST(Crc32, StartsFromGivenValueWithoutFinalInversion) {
    EXPECT_EQ(CRC32Update("abc", 3, 0), 0xCA6598D0u);
    EXPECT_EQ(CRC32Update("", 0, 0x1234), 0x1234u);
    // Running on from a value is the same as one pass over both pieces.
    EXPECT_EQ(CRC32Update("c", 1, CRC32Update("ab", 2, 0)), 0xCA6598D0u);
    std::string path = TempFile("crc.bin", std::string(5000, 'x') + "abc");
    EXPECT_EQ(CRC32OfFile(ProgramPath(path)),
              CRC32Update((std::string(5000, 'x') + "abc").data(), 5003, 0));
    std::remove(path.c_str());
    EXPECT_EQ(CRC32OfFile(u"\\no\\such\\file"), 0u);
}

TEST(DomXml, LoadNavigateAndSelect) {
    ZENTO_CXML xml;
    EXPECT_FALSE(xml.HasDocument());
    EXPECT_EQ(xml.LoadXml(u"<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                          u"<root a=\"1\"><x>one</x><y>two<z/></y><!-- c --></root>"),
              0);
    EXPECT_EQ(xml.SelectNode(u"/root/y"), 0);
    EXPECT_EQ(xml.GetNodeName(), u"y");
    EXPECT_EQ(xml.GetNodeText(), u"two");
    EXPECT_EQ(xml.MoveToPreviousSibling(), 0);
    EXPECT_EQ(xml.GetNodeName(), u"x");
    EXPECT_EQ(xml.MoveToPreviousSibling(), 1);
    EXPECT_EQ(xml.GetNodeName(), u"x");
    EXPECT_EQ(xml.MoveToFirstChild(), 0);
    EXPECT_TRUE(xml.IsTextNode());
    EXPECT_EQ(xml.MoveToParent(), 0);
    EXPECT_EQ(xml.MoveToParent(), 0);
    EXPECT_EQ(xml.GetAttributeText(u"a"), u"1");
    EXPECT_EQ(xml.GetAttributeText(u"b"), u"");
    EXPECT_EQ(xml.MoveToLastChild(), 0);
    EXPECT_EQ(xml.GetNodeName(), u"#comment");

    EXPECT_EQ(xml.SelectNode(u"/missing"), 1);
    EXPECT_FALSE(xml.HasCurrentNode());
    EXPECT_EQ(xml.FindNode(u"/root/x"), 0);
    EXPECT_EQ(xml.FindNode(u"/missing"), 1);
    EXPECT_EQ(xml.GetNodeName(), u"x");  // unchanged by a miss
    EXPECT_EQ(xml.SelectNode(u"///bad[xpath"), 1);

    EXPECT_EQ(xml.SelectDocumentNodes(u"//*"), 0);
    EXPECT_EQ(xml.GetNodeListLength(), 4);
    EXPECT_EQ(xml.SelectDocumentNodes(u"//*["), ZENTO_CXML::E_FAIL);
    EXPECT_EQ(xml.SelectNode(u"/root"), 0);
    EXPECT_EQ(xml.SelectNodes(u"*"), 0);
    EXPECT_EQ(xml.GetNodeListLength(), 2);

    EXPECT_EQ(xml.LoadXml(u"<root><unclosed></root>"), 1);
    EXPECT_EQ(xml.LoadXml(u"<plain/>"), 0);  // no "?>": the whole text
    EXPECT_EQ(xml.SelectNode(u"/plain"), 0);
}

TEST(DomXml, BuildEditRemoveAndSave) {
    ZENTO_CXML xml;
    xml.CreateParser();
    EXPECT_EQ(xml.AddElement(u"strings"), 0);
    EXPECT_EQ(xml.AddElement(u"e"), 0);
    EXPECT_EQ(xml.SetAttribute(u"k", u"v&<\""), 0);
    EXPECT_EQ(xml.AddTextNode(u"a<b"), 0);
    EXPECT_EQ(xml.AddElement(u"bad name"), ZENTO_CXML::E_FAIL);
    ZENTO_CString value;
    EXPECT_EQ(xml.GetAttribute(u"k", value), 0);
    EXPECT_EQ(value, u"v&<\"");
    EXPECT_EQ(xml.GetNodeText(), u"a<b");
    EXPECT_EQ(xml.SetNodeText(u"&amp; literal"), 0);
    EXPECT_EQ(xml.GetNodeText(), u"&amp; literal");

    std::string path = TempFile("saved.xml", "");
    EXPECT_EQ(xml.SaveFile(ProgramPath(path)), 0);
    ZENTO_CXML loaded;
    EXPECT_EQ(loaded.LoadFile(ProgramPath(path)), 0);
    EXPECT_EQ(loaded.SelectNode(u"/strings/e"), 0);
    EXPECT_EQ(loaded.GetAttributeText(u"k"), u"v&<\"");
    EXPECT_EQ(loaded.GetNodeText(), u"&amp; literal");
    std::remove(path.c_str());

    EXPECT_EQ(xml.RemoveCurrentNode(), 0);
    EXPECT_EQ(xml.GetNodeName(), u"strings");
    EXPECT_EQ(xml.SelectDocumentNodes(u"//e"), 0);
    EXPECT_EQ(xml.GetNodeListLength(), 0);
    EXPECT_EQ(xml.MoveToParent(), 0);  // the document itself
    EXPECT_EQ(xml.RemoveCurrentNode(), ZENTO_CXML::E_FAIL);
}

TEST(DomXml, TransformWithStylesheetFile) {
    std::string sheet = TempFile(
        "sheet.xsl",
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:output method=\"text\"/>"
        "<xsl:template match=\"/\">[<xsl:value-of select=\"/r/@n\"/>]</xsl:template>"
        "</xsl:stylesheet>");
    ZENTO_CXML xml;
    ZENTO_CString out;
    xml.CreateParser();
    EXPECT_EQ(xml.Transform(ProgramPath(sheet), out), 1);
    xml.LoadXml(u"<r n=\"\u0416\"/>");
    EXPECT_EQ(xml.Transform(ProgramPath(sheet), out), 0);
    EXPECT_EQ(out, u"[\u0416]");
    EXPECT_EQ(xml.Transform(u"\\no\\sheet.xsl", out), 0);
    EXPECT_TRUE(out.IsEmpty());
    std::remove(sheet.c_str());
}

TEST(DomXml, FixCyrillicFromLatin1) {
    EXPECT_EQ(FixCyrillicFromLatin1(u"\u00C0\u00FF\u00BF\u0100a"), u"\u0410\u044F\u00BF\u0100a");
}

TEST(Translate, WithoutTableTextsPassThrough) {
    ZENTO_CTranslate& translator = ZENTO_CTranslate::GetInstance();
    EXPECT_FALSE(translator.HasDocument());
    EXPECT_EQ(translator.Translate(u"Other"), u"Other");
    EXPECT_EQ(translator.Translate(u"Some country name"), u"Some country name");
}

TEST(Translate, TableLookupByKeyAndLanguage) {
    ZENTO_CString key = ZENTO_CTranslate::KeyOf(u"New Zealand");
    ZENTO_CString table;
    table.Format(
        u"<?xml version=\"1.0\"?><!DOCTYPE strings [<!ATTLIST e id ID #REQUIRED>]>"
        u"<strings><e id=\"%s\"><en>New_Zealand</en><ru>\u041d\u043e\u0432\u0430\u044f_"
        u"\u0417\u0435\u043b\u0430\u043d\u0434\u0438\u044f\\n</ru></e></strings>",
        key.GetText());
    ZENTO_CTranslate translator;
    translator.LoadFromText(u"ru", table);
    EXPECT_EQ(translator.Translate(u"New Zealand"),
              u"\u041d\u043e\u0432\u0430\u044f \u0417\u0435\u043b\u0430\u043d\u0434\u0438\u044f\n");
    translator.SetLanguage(u"");
    EXPECT_EQ(translator.Translate(u"New Zealand"), u"New Zealand");  // first child, unescaped
    translator.SetLanguage(u"de");
    EXPECT_EQ(translator.Translate(u"New Zealand"), u"New Zealand");
    EXPECT_EQ(translator.Translate(u"Other"), u"Other");

    translator.SetLanguage(u"ru");
    std::string path = TempFile("ru.xml", "");
    EXPECT_TRUE(translator.SaveLanguageOnly(ProgramPath(path)));
    ZENTO_CXML saved;
    saved.LoadFile(ProgramPath(path));
    EXPECT_EQ(saved.SelectNode(u"/strings/e/en"), 1);
    EXPECT_EQ(saved.SelectNode(u"/strings/e/ru"), 0);
    std::remove(path.c_str());
    ZENTO_CTranslate empty;
    EXPECT_FALSE(empty.PruneOtherLanguages());
}

TEST(Translate, Unescape) {
    EXPECT_EQ(ZENTO_CTranslate::UnescapeText(u"a_b\\n"), u"a b\n");
    EXPECT_EQ(ZENTO_CTranslate::UnescapeText(u"\\r\\\\\\_x\\"), u"\r\\_x");
}

}  // namespace
