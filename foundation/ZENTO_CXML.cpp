/*
 * Holds an XML tree in libxml2 that callers load or build, walk with a cursor, query by XPath,
 * edit and run through a stylesheet. Text is turned from UTF-16 into UTF-8 on its way into the
 * library and back on its way out. document_ owns the nodes, while current_ and nodeList_ only
 * point into that tree, so whatever frees nodes must also reset the pointers to them. LoadXml,
 * LoadFile or CreateParser has to come first, since selections and edits fail without a document.
 * The free functions at the end repair misread Cyrillic and compute CRC-32 values.
 */
#include "foundation/ZENTO_CXML.h"

#include "platform/CodePage.h"
#include "platform/Files.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <zlib.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Never the network, never external entities: documents only ever come from
// the program's own files and texts. Blank text nodes are dropped, as the
// handheld's DOM did by default.
constexpr int kParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

void Silently(void*, xmlErrorPtr) {}

// The parser is set up once per process, but the error handler is set on every call because
// libxml2 keeps it per thread.
void InitLibraries() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    // Parse and XPath errors are results, not text on stderr.
    xmlSetStructuredErrorFunc(nullptr, Silently);
}

std::string ToUtf8(const ZENTO_CString& text) {
    int length = text.GetLength();
    if (length == 0) {
        return {};
    }
    // The first call only measures and the second fills a buffer of exactly that size. U+0416, for
    // example, is one unit here and two bytes in UTF-8. A failed measurement gives an empty
    // string.
    int bytes =
        platform::WideCharToMultiByte(platform::CP_UTF8, text.GetText(), length, nullptr, 0);
    std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        platform::WideCharToMultiByte(platform::CP_UTF8, text.GetText(), length, out.data(), bytes);
    }
    return out;
}

ZENTO_CString FromUtf8(const char* text, size_t length) {
    // The converter takes its length as an int, so a longer text gives an empty string rather than
    // a wrapped length.
    if (text == nullptr || length == 0 || length > INT_MAX) {
        return ZENTO_CString();
    }
    int units = platform::MultiByteToWideChar(platform::CP_UTF8, text, static_cast<int>(length),
                                              nullptr, 0);
    std::u16string out(static_cast<size_t>(units > 0 ? units : 0), u'\0');
    if (units > 0) {
        platform::MultiByteToWideChar(platform::CP_UTF8, text, static_cast<int>(length), out.data(),
                                      units);
    }
    return ZENTO_CString(out);
}

ZENTO_CString FromXmlChars(const xmlChar* text) {
    if (text == nullptr) {
        return ZENTO_CString();
    }
    const auto* chars = reinterpret_cast<const char*>(text);
    return FromUtf8(chars, std::char_traits<char>::length(chars));
}

// The pointer is good only while the string lives, so callers keep the converted text in a named
// variable across the library call.
const xmlChar* Chars(const std::string& text) {
    return reinterpret_cast<const xmlChar*>(text.c_str());
}

// Strings that libxml2 hands out must go back through its own xmlFree, not delete.
struct XmlFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};
using XmlText = std::unique_ptr<xmlChar, XmlFree>;

std::string NativeFileName(const ZENTO_CString& fileName) {
    return platform::ToNativePath(
        std::u16string_view(fileName.GetText(), static_cast<size_t>(fileName.GetLength())));
}

}  // namespace

ZENTO_CXML::~ZENTO_CXML() {
    ReleaseAll();
}

// The cursor and the node list point into the tree, so they are dropped together with it. Node
// pointers that callers still hold are dead afterwards. Calling it again does nothing.
void ZENTO_CXML::ReleaseAll() {
    nodeList_.clear();
    current_ = nullptr;
    if (document_ != nullptr) {
        xmlFreeDoc(document_);
        document_ = nullptr;
    }
}

// The new document has no root element; the first AddElement, made while the cursor is null,
// supplies it.
void ZENTO_CXML::CreateParser() {
    InitLibraries();
    ReleaseAll();
    document_ = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
}

int ZENTO_CXML::LoadXml(const ZENTO_CString& text) {
    InitLibraries();
    // The text is UTF-8 from here on, so an encoding named in its XML declaration would no longer
    // be true. The declaration is cut off and the parser is told UTF-8 instead.
    std::string utf8 = ToUtf8(text);
    size_t declarationEnd = utf8.find("?>");
    if (declarationEnd != std::string::npos) {
        utf8.erase(0, declarationEnd + 2);
    }
    xmlDocPtr loaded = utf8.size() <= INT_MAX
                           ? xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr,
                                           "UTF-8", kParseOptions)
                           : nullptr;
    ReleaseAll();
    if (loaded == nullptr) {
        // As after a failed load of the DOM: an empty document remains.
        document_ = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
        return 1;
    }
    document_ = loaded;
    return 0;
}

// No encoding is passed, unlike in LoadXml: these are the file's raw bytes, and the parser goes by
// their byte order mark or declaration.
int ZENTO_CXML::LoadFile(const ZENTO_CString& fileName) {
    InitLibraries();
    xmlDocPtr loaded = xmlReadFile(NativeFileName(fileName).c_str(), nullptr, kParseOptions);
    ReleaseAll();
    document_ = loaded != nullptr ? loaded : xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    return 0;
}

int ZENTO_CXML::SaveFile(const ZENTO_CString& fileName) {
    if (document_ != nullptr) {
        // The last argument asks for indented output. Loading drops blank text nodes, which would
        // otherwise keep libxml2 from indenting the elements around them.
        xmlSaveFormatFileEnc(NativeFileName(fileName).c_str(), document_, "UTF-8", 1);
    }
    return 0;
}

bool ZENTO_CXML::IsTextNode() const {
    return current_ != nullptr &&
           (current_->type == XML_TEXT_NODE || current_->type == XML_CDATA_SECTION_NODE);
}

// The cast relies on libxml2 giving xmlDoc and xmlNode the same leading fields, from type to the
// parent, child and sibling links. Only those fields may be used through this pointer. It is null
// without a document.
ZENTO_CXML::Node* ZENTO_CXML::DocumentNode() const {
    return reinterpret_cast<Node*>(document_);
}

namespace {

// A move that leads nowhere returns 1 and leaves the cursor where it was, so a loop over siblings
// ends on the last one.
int MoveTo(ZENTO_CXML::Node*& cursor, ZENTO_CXML::Node* target) {
    if (target == nullptr) {
        return 1;
    }
    cursor = target;
    return 0;
}

}  // namespace

// From the root element this reaches the document node, whose own parent is null, so one more call
// returns 1. A null cursor counts as the document here and in the moves to children, but not in
// the sibling moves.
int ZENTO_CXML::MoveToParent() {
    Node* from = current_ != nullptr ? current_ : DocumentNode();
    return from == nullptr ? 1 : MoveTo(current_, from->parent);
}

int ZENTO_CXML::MoveToFirstChild() {
    Node* from = current_ != nullptr ? current_ : DocumentNode();
    return from == nullptr ? 1 : MoveTo(current_, from->children);
}

int ZENTO_CXML::MoveToLastChild() {
    Node* from = current_ != nullptr ? current_ : DocumentNode();
    return from == nullptr ? 1 : MoveTo(current_, from->last);
}

int ZENTO_CXML::MoveToNextSibling() {
    return current_ == nullptr ? 1 : MoveTo(current_, current_->next);
}

int ZENTO_CXML::MoveToPreviousSibling() {
    return current_ == nullptr ? 1 : MoveTo(current_, current_->prev);
}

// An expression that matches nothing still returns true with found empty. False means no document,
// an expression that does not evaluate, or one whose value is not a node set, such as count(//a).
// The nodes put in found stay owned by the document.
bool ZENTO_CXML::Evaluate(const ZENTO_CString& path, Node* context,
                          std::vector<Node*>& found) const {
    found.clear();
    if (document_ == nullptr) {
        return false;
    }
    InitLibraries();
    std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContextPtr)> xpath(
        xmlXPathNewContext(document_), xmlXPathFreeContext);
    if (xpath == nullptr) {
        return false;
    }
    xpath->node = context != nullptr ? context : DocumentNode();
    std::string expression = ToUtf8(path);
    std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObjectPtr)> result(
        xmlXPathEvalExpression(Chars(expression), xpath.get()), xmlXPathFreeObject);
    if (result == nullptr || result->type != XPATH_NODESET) {
        return false;
    }
    if (result->nodesetval != nullptr) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
            Node* node = result->nodesetval->nodeTab[i];
            // Namespace entries of a node set are not nodes of the tree.
            if (node != nullptr && node->type != XML_NAMESPACE_DECL) {
                found.push_back(node);
            }
        }
    }
    return true;
}

// A miss sets the cursor to null, whereas FindNode keeps the old position on a miss.
int ZENTO_CXML::SelectNode(const ZENTO_CString& path) {
    std::vector<Node*> found;
    Evaluate(path, nullptr, found);
    current_ = found.empty() ? nullptr : found.front();
    return current_ != nullptr ? 0 : 1;
}

int ZENTO_CXML::FindNode(const ZENTO_CString& path) {
    std::vector<Node*> found;
    Evaluate(path, nullptr, found);
    if (found.empty()) {
        return 1;
    }
    current_ = found.front();
    return 0;
}

int ZENTO_CXML::SelectNodeById(const ZENTO_CString& id) {
    current_ = nullptr;
    if (document_ == nullptr) {
        return 1;
    }
    std::string key = ToUtf8(id);
    // xmlGetID looks only among attributes registered as IDs, such as xml:id or those a DTD
    // declares so. An attribute that is merely called id is not found.
    xmlAttrPtr attribute = xmlGetID(document_, Chars(key));
    if (attribute == nullptr || attribute->parent == nullptr) {
        return 1;
    }
    current_ = attribute->parent;
    return 0;
}

// An empty path, or one without a match, falls back to the first child of any type. For a node
// without children the result is still 0 but the cursor becomes null, so check HasCurrentNode
// before using it.
int ZENTO_CXML::SelectChild(const ZENTO_CString& path) {
    if (current_ == nullptr) {
        return 1;
    }
    std::vector<Node*> found;
    if (!path.IsEmpty()) {
        Evaluate(path, current_, found);
    }
    current_ = found.empty() ? current_->children : found.front();
    return 0;
}

// Relative paths start at the cursor, which must be set; SelectDocumentNodes starts at the
// document instead. Zero matches count as success, so callers go by GetNodeListLength.
int ZENTO_CXML::SelectNodes(const ZENTO_CString& path) {
    if (current_ == nullptr) {
        nodeList_.clear();
        return E_FAIL;
    }
    return Evaluate(path, current_, nodeList_) ? 0 : E_FAIL;
}

int ZENTO_CXML::SelectDocumentNodes(const ZENTO_CString& path) {
    return Evaluate(path, nullptr, nodeList_) ? 0 : E_FAIL;
}

ZENTO_CXML::Node* ZENTO_CXML::GetNodeListItem(int index) const {
    return index >= 0 && index < GetNodeListLength() ? nodeList_[static_cast<size_t>(index)]
                                                     : nullptr;
}

ZENTO_CString ZENTO_CXML::GetNodeName() const {
    if (current_ == nullptr) {
        return ZENTO_CString();
    }
    // libxml2 has its own names for these node types, such as "text", so the DOM names are given
    // by hand.
    switch (current_->type) {
        case XML_TEXT_NODE:
            return u"#text";
        case XML_CDATA_SECTION_NODE:
            return u"#cdata-section";
        case XML_COMMENT_NODE:
            return u"#comment";
        case XML_DOCUMENT_NODE:
            return u"#document";
        default:
            return FromXmlChars(current_->name);
    }
}

ZENTO_CString ZENTO_CXML::GetNodeText() const {
    if (current_ == nullptr) {
        return ZENTO_CString();
    }
    // For an element this joins the text of all its descendants. The string is a fresh copy, which
    // XmlText frees.
    XmlText content(xmlNodeGetContent(current_));
    return FromXmlChars(content.get());
}

// For an element the children are freed, so the node list is emptied first in case it names one of
// them. The cursor is the element itself and stays valid.
int ZENTO_CXML::SetNodeText(const ZENTO_CString& text) {
    if (current_ == nullptr || document_ == nullptr) {
        return E_FAIL;
    }
    std::string utf8 = ToUtf8(text);
    if (current_->type != XML_ELEMENT_NODE) {
        xmlNodeSetContent(current_, nullptr);
        xmlNodeAddContent(current_, Chars(utf8));
        return 0;
    }
    // The text replaces every child, taken literally (no markup inside it).
    nodeList_.clear();
    xmlNodeSetContent(current_, nullptr);
    if (!utf8.empty()) {
        // xmlNodeSetContent would read entity references in an element's new text. A text node
        // made by xmlNewDocText keeps "a & b" as it stands, and saving escapes it.
        xmlAddChild(current_, xmlNewDocText(document_, Chars(utf8)));
    }
    return 0;
}

// Static, so nodes from the list can be read without moving the cursor. An attribute that is
// present but empty returns 0, a missing one 1; GetAttributeValue gives an empty string for both.
int ZENTO_CXML::GetNodeAttribute(Node* node, const ZENTO_CString& name, ZENTO_CString& out) {
    out = ZENTO_CString();
    if (node == nullptr || node->type != XML_ELEMENT_NODE) {
        return E_FAIL;
    }
    std::string key = ToUtf8(name);
    XmlText value(xmlGetProp(node, Chars(key)));
    if (value == nullptr) {
        return 1;
    }
    out = FromXmlChars(value.get());
    return 0;
}

ZENTO_CString ZENTO_CXML::GetAttributeValue(Node* node, const ZENTO_CString& name) {
    ZENTO_CString value;
    GetNodeAttribute(node, name, value);
    return value;
}

int ZENTO_CXML::GetAttribute(const ZENTO_CString& name, ZENTO_CString& out) const {
    return GetNodeAttribute(current_, name, out);
}

ZENTO_CString ZENTO_CXML::GetAttributeText(const ZENTO_CString& name) const {
    return GetAttributeValue(current_, name);
}

int ZENTO_CXML::SetAttribute(const ZENTO_CString& name, const ZENTO_CString& value) {
    if (current_ == nullptr || current_->type != XML_ELEMENT_NODE) {
        return E_FAIL;
    }
    std::string key = ToUtf8(name);
    std::string text = ToUtf8(value);
    // xmlSetProp does not check names, so one that is empty, starts with a digit or contains a
    // space is refused here, before it can make the saved XML malformed.
    if (xmlValidateNameValue(Chars(key)) == 0) {
        return E_FAIL;
    }
    return xmlSetProp(current_, Chars(key), Chars(text)) != nullptr ? 0 : E_FAIL;
}

int ZENTO_CXML::AddElement(const ZENTO_CString& name) {
    if (document_ == nullptr) {
        return E_FAIL;
    }
    std::string key = ToUtf8(name);
    if (xmlValidateNameValue(Chars(key)) == 0) {
        return E_FAIL;
    }
    Node* parent = current_ != nullptr ? current_ : DocumentNode();
    if (parent == DocumentNode() && xmlDocGetRootElement(document_) != nullptr) {
        return E_FAIL;  // a document holds one root element
    }
    if (parent->type != XML_ELEMENT_NODE && parent->type != XML_DOCUMENT_NODE) {
        return E_FAIL;
    }
    Node* element = xmlNewDocNode(document_, nullptr, Chars(key), nullptr);
    if (element == nullptr) {
        return E_FAIL;
    }
    xmlAddChild(parent, element);
    // The cursor moves onto the new element, so adding a and then b puts b inside a. Call
    // MoveToParent in between to make siblings. AddTextNode leaves the cursor alone.
    current_ = element;
    return 0;
}

int ZENTO_CXML::AddTextNode(const ZENTO_CString& text) {
    if (document_ == nullptr || current_ == nullptr || current_->type != XML_ELEMENT_NODE) {
        return E_FAIL;
    }
    std::string utf8 = ToUtf8(text);
    Node* node = xmlNewDocText(document_, Chars(utf8));
    if (node == nullptr) {
        return E_FAIL;
    }
    // xmlAddChild merges adjacent text nodes and frees the new one then.
    xmlAddChild(current_, node);
    return 0;
}

int ZENTO_CXML::RemoveCurrentNode() {
    if (current_ == nullptr || current_->parent == nullptr) {
        return E_FAIL;
    }
    Node* parent = current_->parent;
    nodeList_.clear();  // it may name the removed subtree
    // xmlFreeNode does not detach a node from its parent and siblings, so it has to be unlinked
    // first. The parent was saved above because the cursor needs a live node to land on.
    xmlUnlinkNode(current_);
    xmlFreeNode(current_);
    current_ = parent;
    return 0;
}

int ZENTO_CXML::RemoveChildren(Node* node) {
    if (node == nullptr) {
        return 0;
    }
    nodeList_.clear();
    while (node->children != nullptr) {
        Node* child = node->children;
        // Climbs from the cursor to the top of the tree. Meeting child on the way means the cursor
        // is child or lies below it and would dangle after the free.
        for (Node* at = current_; at != nullptr; at = at->parent) {
            if (at == child) {
                current_ = node;  // the cursor stood inside what goes
                break;
            }
        }
        xmlUnlinkNode(child);
        xmlFreeNode(child);
    }
    return 0;
}

int ZENTO_CXML::Transform(const ZENTO_CString& stylesheetFile, ZENTO_CString& out) {
    out = ZENTO_CString();
    if (document_ == nullptr || xmlDocGetRootElement(document_) == nullptr) {
        return 1;
    }
    InitLibraries();
    xmlDocPtr styleDocument =
        xmlReadFile(NativeFileName(stylesheetFile).c_str(), nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (styleDocument == nullptr) {
        return 0;
    }
    xsltStylesheetPtr sheet = xsltParseStylesheetDoc(styleDocument);  // owns the document from here
    if (sheet == nullptr) {
        // A failed parse leaves the document with the caller, so it is freed here; after a success
        // xsltFreeStylesheet frees it.
        xmlFreeDoc(styleDocument);
        return 0;
    }
    // A stylesheet may read the program's files but never write files, make
    // folders or reach the network.
    xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
    xsltTransformContextPtr context = xsltNewTransformContext(sheet, document_);
    xmlDocPtr result = nullptr;
    if (context != nullptr) {
        // The context is created by hand so that the restrictions are in place before the
        // stylesheet runs.
        xsltSetCtxtSecurityPrefs(prefs, context);
        result = xsltApplyStylesheetUser(sheet, document_, nullptr, nullptr, nullptr, context);
        xsltFreeTransformContext(context);
    }
    if (result != nullptr) {
        xmlChar* text = nullptr;
        int length = 0;
        // The sheet is needed again because its output settings decide how the result is written,
        // so it is freed only after this.
        if (xsltSaveResultToString(&text, &length, result, sheet) == 0 && text != nullptr) {
            out = FromUtf8(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
        }
        xmlFree(text);
        xmlFreeDoc(result);
    }
    xsltFreeSecurityPrefs(prefs);
    xsltFreeStylesheet(sheet);
    return 0;
}

ZENTO_CString FixCyrillicFromLatin1(const ZENTO_CString& text) {
    std::u16string fixed = text.ToStdString();
    for (char16_t& ch : fixed) {
        if (ch >= 0x00C0 && ch <= 0x00FF) {
            // U+00C0 becomes U+0410 and U+00FF becomes U+044F. Results lie outside the tested
            // range, so a second pass changes nothing. Real Latin letters are shifted too: U+00E9
            // turns into U+0439.
            ch = static_cast<char16_t>(ch + 0x350);
        }
    }
    return ZENTO_CString(fixed);
}

// zlib inverts the value on entry and on return, and the inversions here cancel both. The result
// can therefore be passed as start for the next block, and a length of 0 returns start unchanged.
uint32_t CRC32Update(const void* bytes, size_t length, uint32_t start) {
    // uLong may have 64 bits, where the inversion would also set the upper half; the mask keeps
    // the low 32.
    uLong crc = ~static_cast<uLong>(start) & 0xFFFFFFFFul;
    const auto* at = static_cast<const Bytef*>(bytes);
    while (length > 0) {
        // zlib counts in uInt, so a 5 GiB buffer goes in two pieces, 4294967295 bytes and then
        // 1073741825.
        auto chunk = static_cast<uInt>(std::min<size_t>(length, UINT_MAX));
        crc = crc32(crc, at, chunk);
        at += chunk;
        length -= chunk;
    }
    return ~static_cast<uint32_t>(crc);
}

// An empty file also gives 0, as does one of zero bytes only, so 0 alone does not prove that the
// file could not be opened.
uint32_t CRC32OfFile(const ZENTO_CString& fileName) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(NativeFileName(fileName).c_str(), "rb"),
                                               std::fclose);
    if (file == nullptr) {
        return 0;
    }
    uint32_t value = 0;
    unsigned char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file.get())) > 0) {
        value = CRC32Update(block, n, value);
    }
    return value;
}
