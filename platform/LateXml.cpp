// The functions of libxml2 and libxslt that the DOM document calls, loading
// each library on the first of its functions; a document may live as long
// as the program, so they stay loaded from then on.
#include <libxml/globals.h>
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

#include "platform/LateLibrary.h"

namespace {

// Made on the first call, not at program start, so a call from another file's static initialiser
// still finds it built. Making it only stores the file name; dlopen waits for the first Symbol.
// Nothing here calls Hold or Release, so the count of holders stays 0 and the handle, once opened,
// is not closed.
platform::LateLibrary& Xml() {
    static platform::LateLibrary library(VELOTAK_LIBXML2_SONAME);
    return library;
}

// Kept apart from Xml() so that a document read or saved without a transform does not load
// libxslt. libxslt itself depends on libxml2, so the dynamic loader maps that along with it, or
// takes the copy already mapped under the same soname. Documents and strings can therefore pass
// between the two groups of functions below.
platform::LateLibrary& Xslt() {
    static platform::LateLibrary library(VELOTAK_LIBXSLT_SONAME);
    return library;
}

// The library frees what it made through a variable, not a function: ours
// hands the memory to the library's own.
void FreeWithTheXmlLibrary(void* memory) {
    (*reinterpret_cast<xmlFreeFunc*>(Xml().Symbol("xmlFree")))(memory);
}

}  // namespace

// The headers of libxml2 declare xmlFree as a variable holding a function pointer, so it can't be
// defined with the macro below. A caller's xmlFree(p) reads this variable and lands in
// FreeWithTheXmlLibrary. There Symbol gives the address of the library's variable, not of a
// function, hence the cast to a pointer to xmlFreeFunc and the extra dereference. The initialiser
// is a constant address, so the pointer is set before any static initialiser runs. Strings from
// xmlGetProp, xmlNodeGetContent or xsltSaveResultToString are given back through it.
xmlFreeFunc xmlFree = FreeWithTheXmlLibrary;

// Each line becomes a whole function under the library's name: xmlFreeDoc(d) asks Symbol for
// "xmlFreeDoc", casts the address to the type the header declares and calls it with d. The
// brackets round the parameters and the arguments let a list with commas pass as one macro
// argument; a function without parameters takes (void) and (). The arguments must keep the order
// of the parameters. Symbol has dropped its lock before the library's function runs, so a handler
// called from inside the library may call these functions again. The address is looked up anew on
// each call.
VELOTAK_LATE_FUNCTION(Xml(), void, xmlInitParser, (void), ())
VELOTAK_LATE_FUNCTION(Xml(), void, xmlSetStructuredErrorFunc,
                      (void* context, xmlStructuredErrorFunc handler), (context, handler))
VELOTAK_LATE_FUNCTION(Xml(), xmlDocPtr, xmlReadFile,
                      (const char* url, const char* encoding, int options),
                      (url, encoding, options))
VELOTAK_LATE_FUNCTION(Xml(), xmlDocPtr, xmlReadMemory,
                      (const char* buffer, int size, const char* url, const char* encoding,
                       int options),
                      (buffer, size, url, encoding, options))
VELOTAK_LATE_FUNCTION(Xml(), int, xmlSaveFormatFileEnc,
                      (const char* file, xmlDocPtr document, const char* encoding, int format),
                      (file, document, encoding, format))
VELOTAK_LATE_FUNCTION(Xml(), xmlDocPtr, xmlNewDoc, (const xmlChar* version), (version))
VELOTAK_LATE_FUNCTION(Xml(), void, xmlFreeDoc, (xmlDocPtr document), (document))
VELOTAK_LATE_FUNCTION(Xml(), xmlNodePtr, xmlDocGetRootElement, (const xmlDoc* document), (document))
VELOTAK_LATE_FUNCTION(Xml(), xmlNodePtr, xmlNewDocNode,
                      (xmlDocPtr document, xmlNsPtr ns, const xmlChar* name,
                       const xmlChar* content),
                      (document, ns, name, content))
VELOTAK_LATE_FUNCTION(Xml(), xmlNodePtr, xmlNewDocText,
                      (const xmlDoc* document, const xmlChar* content), (document, content))
VELOTAK_LATE_FUNCTION(Xml(), xmlNodePtr, xmlAddChild, (xmlNodePtr parent, xmlNodePtr node),
                      (parent, node))
VELOTAK_LATE_FUNCTION(Xml(), void, xmlUnlinkNode, (xmlNodePtr node), (node))
VELOTAK_LATE_FUNCTION(Xml(), void, xmlFreeNode, (xmlNodePtr node), (node))
VELOTAK_LATE_FUNCTION(Xml(), xmlChar*, xmlNodeGetContent, (const xmlNode* node), (node))
VELOTAK_LATE_FUNCTION(Xml(), void, xmlNodeSetContent, (xmlNodePtr node, const xmlChar* content),
                      (node, content))
VELOTAK_LATE_FUNCTION(Xml(), void, xmlNodeAddContent, (xmlNodePtr node, const xmlChar* content),
                      (node, content))
VELOTAK_LATE_FUNCTION(Xml(), xmlChar*, xmlGetProp, (const xmlNode* node, const xmlChar* name),
                      (node, name))
VELOTAK_LATE_FUNCTION(Xml(), xmlAttrPtr, xmlSetProp,
                      (xmlNodePtr node, const xmlChar* name, const xmlChar* value),
                      (node, name, value))
VELOTAK_LATE_FUNCTION(Xml(), xmlAttrPtr, xmlGetID, (xmlDocPtr document, const xmlChar* id),
                      (document, id))
VELOTAK_LATE_FUNCTION(Xml(), int, xmlValidateNameValue, (const xmlChar* value), (value))
VELOTAK_LATE_FUNCTION(Xml(), xmlXPathContextPtr, xmlXPathNewContext, (xmlDocPtr document),
                      (document))
VELOTAK_LATE_FUNCTION(Xml(), void, xmlXPathFreeContext, (xmlXPathContextPtr context), (context))
VELOTAK_LATE_FUNCTION(Xml(), xmlXPathObjectPtr, xmlXPathEvalExpression,
                      (const xmlChar* expression, xmlXPathContextPtr context),
                      (expression, context))
VELOTAK_LATE_FUNCTION(Xml(), void, xmlXPathFreeObject, (xmlXPathObjectPtr object), (object))

VELOTAK_LATE_FUNCTION(Xslt(), xsltStylesheetPtr, xsltParseStylesheetDoc, (xmlDocPtr document),
                      (document))
VELOTAK_LATE_FUNCTION(Xslt(), void, xsltFreeStylesheet, (xsltStylesheetPtr sheet), (sheet))
VELOTAK_LATE_FUNCTION(Xslt(), xsltTransformContextPtr, xsltNewTransformContext,
                      (xsltStylesheetPtr sheet, xmlDocPtr document), (sheet, document))
VELOTAK_LATE_FUNCTION(Xslt(), void, xsltFreeTransformContext, (xsltTransformContextPtr context),
                      (context))
VELOTAK_LATE_FUNCTION(Xslt(), xsltSecurityPrefsPtr, xsltNewSecurityPrefs, (void), ())
VELOTAK_LATE_FUNCTION(Xslt(), void, xsltFreeSecurityPrefs, (xsltSecurityPrefsPtr prefs), (prefs))
VELOTAK_LATE_FUNCTION(Xslt(), int, xsltSetSecurityPrefs,
                      (xsltSecurityPrefsPtr prefs, xsltSecurityOption option,
                       xsltSecurityCheck check),
                      (prefs, option, check))
VELOTAK_LATE_FUNCTION(Xslt(), int, xsltSetCtxtSecurityPrefs,
                      (xsltSecurityPrefsPtr prefs, xsltTransformContextPtr context),
                      (prefs, context))
VELOTAK_LATE_FUNCTION(Xslt(), int, xsltSecurityForbid,
                      (xsltSecurityPrefsPtr prefs, xsltTransformContextPtr context,
                       const char* value),
                      (prefs, context, value))
VELOTAK_LATE_FUNCTION(Xslt(), xmlDocPtr, xsltApplyStylesheetUser,
                      (xsltStylesheetPtr sheet, xmlDocPtr document, const char** params,
                       const char* output, FILE* profile, xsltTransformContextPtr user),
                      (sheet, document, params, output, profile, user))
VELOTAK_LATE_FUNCTION(Xslt(), int, xsltSaveResultToString,
                      (xmlChar * *text, int* length, xmlDocPtr result, xsltStylesheetPtr sheet),
                      (text, length, result, sheet))
