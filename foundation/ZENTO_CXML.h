#pragma once
// A DOM document with a cursor (the current node) and the node list of the
// last multi-node selection, on libxml2 (XPath) and libxslt (transforms).
// Results follow the DOM's convention: 0 done or found, 1 not, E_FAIL where
// the operation itself failed.
#include <cstdint>
#include <vector>

#include "foundation/ZENTO_CString.h"

struct _xmlDoc;
struct _xmlNode;

class ZENTO_CXML {
public:
    using Node = _xmlNode;
    static constexpr int32_t E_FAIL = static_cast<int32_t>(0x80004005u);

    ZENTO_CXML() = default;
    virtual ~ZENTO_CXML();
    ZENTO_CXML(const ZENTO_CXML&) = delete;
    ZENTO_CXML& operator=(const ZENTO_CXML&) = delete;

    void ReleaseAll();
    // A new, empty document in place of any old one.
    void CreateParser();
    // Anything up to the first "?>" is cut off first. 0 loaded, 1 parse error.
    int LoadXml(const ZENTO_CString& text);
    // Always 0; a file that does not parse leaves an empty document.
    int LoadFile(const ZENTO_CString& fileName);
    int SaveFile(const ZENTO_CString& fileName);

    bool HasDocument() const { return document_ != nullptr; }
    bool HasCurrentNode() const { return current_ != nullptr; }
    bool IsTextNode() const;
    Node* GetCurrentNode() const { return current_; }
    void SetCurrentNode(Node* node) { current_ = node; }

    int MoveToParent();
    int MoveToFirstChild();
    int MoveToLastChild();
    int MoveToNextSibling();
    int MoveToPreviousSibling();

    int SelectNode(const ZENTO_CString& path);
    int FindNode(const ZENTO_CString& path);
    int SelectNodeById(const ZENTO_CString& id);
    int SelectChild(const ZENTO_CString& path);
    int SelectNodes(const ZENTO_CString& path);
    int SelectDocumentNodes(const ZENTO_CString& path);
    int GetNodeListLength() const { return static_cast<int>(nodeList_.size()); }
    Node* GetNodeListItem(int index) const;

    ZENTO_CString GetNodeName() const;
    ZENTO_CString GetNodeText() const;
    int SetNodeText(const ZENTO_CString& text);
    int GetAttribute(const ZENTO_CString& name, ZENTO_CString& out) const;
    ZENTO_CString GetAttributeText(const ZENTO_CString& name) const;
    static int GetNodeAttribute(Node* node, const ZENTO_CString& name, ZENTO_CString& out);
    static ZENTO_CString GetAttributeValue(Node* node, const ZENTO_CString& name);
    int SetAttribute(const ZENTO_CString& name, const ZENTO_CString& value);
    int AddElement(const ZENTO_CString& name);
    int AddTextNode(const ZENTO_CString& text);
    int RemoveCurrentNode();
    int RemoveChildren(Node* node);
    // Transforms the document with the stylesheet file into out; 1 when the
    // document has no root, else 0 (out empty when the transform fails).
    int Transform(const ZENTO_CString& stylesheetFile, ZENTO_CString& out);

private:
    // Nodes of an XPath expression evaluated at context (null: the document).
    bool Evaluate(const ZENTO_CString& path, Node* context, std::vector<Node*>& found) const;
    Node* DocumentNode() const;

    _xmlDoc* document_ = nullptr;
    Node* current_ = nullptr;
    std::vector<Node*> nodeList_;
};

// Characters U+00C0..U+00FF raised by 0x350 to the Cyrillic letters that code
// page 1251 puts at those byte values.
ZENTO_CString FixCyrillicFromLatin1(const ZENTO_CString& text);

// CRC-32 with zlib's table, starting from start and without the final
// inversion: "abc" from 0 gives 0xCA6598D0.
uint32_t CRC32Update(const void* bytes, size_t length, uint32_t start);
// The same over a whole file from 0; 0 when it cannot be opened.
uint32_t CRC32OfFile(const ZENTO_CString& fileName);
