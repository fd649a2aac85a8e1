/*
 * Feeds literal documents to the XML parser and checks the resulting tree of names, values,
 * attributes and children. Parse returns 1 when the text holds exactly one complete element, with
 * comments and white space allowed around it and a declaration before it, and 0 otherwise. A root
 * may be parsed into again, and several tests do so to see that the latest document counts.
 */
#include "foundation/XMLTag.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int ParseText(XMLTag& root, const std::u16string& text) {
    return root.Parse(text.c_str());
}

// A missing attribute becomes a visible marker, so it is not confused with one whose value is
// empty.
std::u16string Attr(const XMLTag& tag, const char16_t* name) {
    XMLObject* attribute = tag.FindAttribute(name);
    return attribute != nullptr ? attribute->GetValue() : u"<none>";
}

TEST(XMLTag, AcceptanceTable) {
    struct Case {
        const char16_t* text;
        int result;
    };
    const Case cases[] = {
        {u"", 0},
        {u"  \r\n\t", 0},
        {u"<!-- only a comment -->", 0},
        {u"<a/>", 1},
        {u"<a/><!-- after -->", 1},
        {u"<a/><b/>", 0},
        {u"<a/>text", 0},
        {u"<a></a >", 1},
        {u"<a></ a>", 0},
        {u"<a></A>", 0},
        {u"<a>", 0},
        {u"<a></a>text", 0},
        {u"<a></a>  \r\n ", 1},
        {u"<a b='x'/>", 0},
        {u"<a b=x/>", 0},
        {u"<a b c=\"1\"/>", 0},
        {u"<a b=\"unclosed/>", 0},
        {u"<a&b/>", 0},
        {u"<a b&=\"1\"/>", 0},
        {u"<a><!----></a>", 0},  // a start tag named !----, never closed
        {u"<a><!-- --></a>", 1},
        {u"<!-- -- --><a/>", 1},
        {u"\uFEFF \r\n<?xml version=\"1.0\"?>\n<a/>", 1},
        {u"<?xml version=\"1.0\"", 0},
        {u"<a><b></a></b>", 0},
        {u"<a>x", 0},
    };
    for (const Case& c : cases) {
        XMLTag root;
        EXPECT_EQ(ParseText(root, c.text), c.result) << (&c - cases);
        // A refused text leaves nothing in the root, even where, as with wrongly nested tags, a
        // name was read before the error.
        if (c.result == 0) {
            EXPECT_TRUE(root.GetName().empty());
            EXPECT_TRUE(root.GetChildren().empty());
        }
    }
}

TEST(XMLTag, TreeWithAttributesAndChildren) {
    XMLTag root;
    ASSERT_EQ(ParseText(root,
                        u"<?xml version=\"1.0\"?><list type=\"3\" title=\"t\"><m id=\"a@x\"/>"
                        u"<m id=\"b@y\">nick</m><!-- c --><other/></list>"),
              1);
    EXPECT_EQ(root.GetName(), u"list");
    EXPECT_EQ(Attr(root, u"type"), u"3");
    EXPECT_EQ(Attr(root, u"Type"), u"<none>");
    ASSERT_EQ(root.GetChildren().size(), 3u);
    const XMLTag* second = root.GetChildren()[1];
    EXPECT_EQ(second->GetName(), u"m");
    EXPECT_EQ(second->GetValue(), u"nick");
    EXPECT_EQ(Attr(*second, u"id"), u"b@y");
    EXPECT_EQ(second->GetParent(), &root);
    EXPECT_EQ(root.GetChildren()[0]->GetParent(), &root);
}

TEST(XMLTag, TextPiecesAreJoinedAndLeadingWhitespaceDropped) {
    XMLTag root;
    ASSERT_EQ(ParseText(root, u"<a>x<b/>y</a>"), 1);
    EXPECT_EQ(root.GetValue(), u"xy");
    ASSERT_EQ(root.GetChildren().size(), 1u);
    EXPECT_EQ(root.GetChildren()[0]->GetName(), u"b");
    // The root still held xy, yet the value is now the new text alone, so Parse replaces it
    // instead of appending. White space goes at the front and stays at the end.
    ASSERT_EQ(ParseText(root, u"<a>  x  </a>"), 1);
    EXPECT_EQ(root.GetValue(), u"x  ");
}

TEST(XMLTag, EntitiesInTextAndValues) {
    struct Case {
        const char16_t* text;
        const char16_t* value;
    };
    // A stray ampersand also spoils the entity right behind it: in the last row the lt reference
    // stays undecoded.
    const Case cases[] = {
        {u"<a>&lt;&gt;&amp;&apos;&quot;</a>", u"<>&'\""},
        {u"<a>&#10;&#13;&#9;</a>", u"\n\r\t"},
        {u"<a>&abcd;</a>", u"&abcd;"},  // unknown: kept as it stands
        {u"<a>&#65;b</a>", u"&#65;b"},  // numeric reference: kept with the next character
        {u"<a>AT&T</a>", u"AT&T"},      // unfinished before '<': kept
        {u"<a>x&#1</a>", u"x&#1"},
        {u"<a>&&lt;x</a>", u"&&lt;x"},
    };
    for (const Case& c : cases) {
        XMLTag root;
        ASSERT_EQ(root.Parse(c.text), 1);
        EXPECT_EQ(root.GetValue(), c.value);
    }
    XMLTag root;
    ASSERT_EQ(ParseText(root, u"<a v=\"&lt;&amp;\" w=\"AT&T\"/>"), 1);
    EXPECT_EQ(Attr(root, u"v"), u"<&");
    EXPECT_EQ(Attr(root, u"w"), u"AT&T");
}

TEST(XMLTag, AttributeSeparatorsAndSlash) {
    XMLTag root;
    // Newline, tab and carriage return separate attributes, spaces may surround the equals sign,
    // and nothing is needed between a closing quote and the next name.
    ASSERT_EQ(ParseText(root, u"<a\n\tb=\"1\"\rc = \"2\"d=\"3\"/>"), 1);
    EXPECT_EQ(root.GetName(), u"a");
    EXPECT_EQ(Attr(root, u"b"), u"1");
    EXPECT_EQ(Attr(root, u"c"), u"2");
    EXPECT_EQ(Attr(root, u"d"), u"3");

    // A slash that is not followed by the closing bracket ends the attributes but not the element:
    // c is skipped, and the end tag is still matched.
    ASSERT_EQ(ParseText(root, u"<a b=\"1\" / c=\"2\"></a>"), 1);
    EXPECT_EQ(Attr(root, u"b"), u"1");
    EXPECT_EQ(Attr(root, u"c"), u"<none>");

    // A name without a value is dropped when the slash follows at once; with another attribute
    // behind it, the acceptance table refuses the text.
    ASSERT_EQ(ParseText(root, u"<a b/>"), 1);
    EXPECT_TRUE(root.GetAttributes().empty());

    // With a repeated name the lookup finds the first.
    ASSERT_EQ(ParseText(root, u"<a b=\"1\" b=\"2\"/>"), 1);
    EXPECT_EQ(Attr(root, u"b"), u"1");
}

TEST(XMLTag, LongTokensArriveWhole) {
    std::u16string text(12000, u'x');
    std::u16string value(15000, u'v');
    std::u16string doc = u"<" + text + u" k=\"" + value + u"\">" + value + u"</" + text + u">";
    XMLTag root;
    ASSERT_EQ(root.Parse(doc.c_str()), 1);
    EXPECT_EQ(root.GetName(), text);
    EXPECT_EQ(Attr(root, u"k"), value);
    EXPECT_EQ(root.GetValue(), value);
}

TEST(XMLTag, StepsOfTheParameterReader) {
    XMLTag root;
    const char16_t* text = u"  <?xml version=\"1.0\"?>  <p connect_salt_string=\"s\"/>";
    // The returned position stands on white space, and ParseContent has to pass over it to reach
    // the element.
    const char16_t* position = XMLTag::SkipDeclaration(text);
    EXPECT_EQ(*position, u' ');
    ASSERT_EQ(root.ParseContent(position), 1);
    EXPECT_EQ(Attr(root, u"connect_salt_string"), u"s");
}

}  // namespace
