/*
 * Rebuilds an HTML page from lists of allowed elements, attributes and style properties instead of
 * cutting unwanted parts out of the source. CleanHtml() has libxml2 parse the bytes into a tree,
 * which Writer walks in document order, writing fresh tags and newly escaped text. An element can
 * be dropped with its contents, kept with filtered attributes, or lose just its tags while its
 * contents stay. Each open() is paired with one close(), and the result is wrapped in a new page
 * frame that declares UTF-8.
 */
#include "platform/mail/HtmlClean.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <QRegularExpression>

#include <cstring>
#include <set>
#include <string_view>
#include <vector>

namespace kv::mail {

namespace {

// Elements dropped with everything inside them.
const std::set<std::string_view>& droppedWhole() {
    static const std::set<std::string_view> s = {"script", "style",  "head",   "title", "noscript", "iframe",
                                                 "frame",  "frameset", "object", "embed", "applet",  "template",
                                                 "svg",    "math",   "select", "textarea", "button", "input",
                                                 "audio",  "video",  "canvas", "map",   "link",     "meta", "base"};
    return s;
}

// Elements kept, with the attributes each may keep.
const std::set<std::string_view>& keptElements() {
    // An element in neither list, such as section, loses its tags while its children are still
    // walked. The html and body elements fall under this too, since result() writes its own.
    static const std::set<std::string_view> s = {
        "p",  "div", "blockquote", "pre", "h1",    "h2",    "h3",    "h4",     "h5",    "h6",  "ul",     "ol",
        "li", "dl",  "dt",         "dd",  "table", "thead", "tbody", "tfoot",  "tr",    "td",  "th",     "caption",
        "b",  "strong", "i",       "em",  "u",     "s",     "strike", "del",   "ins",   "sub", "sup",    "font",
        "span", "a", "br",         "hr",  "center", "address", "code", "tt",   "small", "big", "cite",   "q"};
    return s;
}

// Attributes not named here are left out, which covers event handlers such as onclick. Whether the
// value is acceptable is decided later, in Writer::open().
bool keptAttribute(std::string_view element, std::string_view attribute) {
    if (attribute == "align" || attribute == "style") return true;
    if (element == "font") return attribute == "face" || attribute == "size" || attribute == "color";
    if (element == "a") return attribute == "href";
    if (element == "table")
        return attribute == "border" || attribute == "cellpadding" || attribute == "cellspacing" || attribute == "width" ||
               attribute == "bgcolor";
    if (element == "td" || element == "th")
        return attribute == "colspan" || attribute == "rowspan" || attribute == "valign" || attribute == "width" ||
               attribute == "bgcolor";
    if (element == "tr") return attribute == "valign" || attribute == "bgcolor";
    if (element == "ol") return attribute == "start" || attribute == "type";
    return false;
}

bool isVoid(std::string_view element) {
    return element == "br" || element == "hr";
}

// The parser has already decoded entities, so the source text "&lt;b&gt;" arrives as "<b>" and
// would turn into a real tag if it were not escaped again. Quotes are escaped because attribute
// values pass through here as well.
QString escaped(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        switch (c.unicode()) {
            case '&': out += QStringLiteral("&amp;"); break;
            case '<': out += QStringLiteral("&lt;"); break;
            case '>': out += QStringLiteral("&gt;"); break;
            case '"': out += QStringLiteral("&quot;"); break;
            default: out += c;
        }
    }
    return out;
}

// A link target that opens in a browser or mail program; anything else (scripts, local files,
// data) loses its link and keeps its text.
bool safeLink(const QString& href) {
    const QString h = href.trimmed().toLower();
    return h.startsWith(QLatin1String("http://")) || h.startsWith(QLatin1String("https://")) ||
           h.startsWith(QLatin1String("mailto:"));
}

// Only plain declarations survive: no url(), expressions, escapes or imports.
QString safeStyle(const QString& style) {
    static const std::set<QString> properties = {
        QStringLiteral("color"),       QStringLiteral("background-color"), QStringLiteral("font-weight"),
        QStringLiteral("font-style"),  QStringLiteral("text-decoration"),  QStringLiteral("font-size"),
        QStringLiteral("font-family"), QStringLiteral("text-align"),       QStringLiteral("vertical-align")};
    // Parentheses are accepted only in the rgb() form with digits, so a value like "url(x)" fails
    // the whole match.
    static const QRegularExpression plainValue(QStringLiteral("^[#A-Za-z0-9 ,.%'\"-]*$|^rgb\\([0-9 ,.%]*\\)$"));
    QStringList kept;
    for (const QString& declaration : style.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype colon = declaration.indexOf(u':');
        if (colon < 0) continue;
        const QString name = declaration.left(colon).trimmed().toLower();
        const QString value = declaration.mid(colon + 1).trimmed();
        // A declaration that fails is dropped alone: "Color: red; position: absolute" becomes
        // "color:red".
        if (properties.count(name) && plainValue.match(value).hasMatch()) kept << name + u':' + value;
    }
    return kept.join(u';');
}

QString attributeText(xmlNode* node, const xmlAttr* attr) {
    // libxml2 returns a string that the caller has to free, or null for an attribute without a
    // value, which becomes an empty string here.
    xmlChar* v = xmlNodeListGetString(node->doc, attr->children, 1);
    const QString s = v ? QString::fromUtf8(reinterpret_cast<const char*>(v)) : QString();
    xmlFree(v);
    return s;
}

// Collects the output during one walk. opened_ holds a flag for each element opened and not yet
// closed, telling whether its tag was written, so that close() writes an end tag only where there
// was a start tag. depth_ counts the open elements that have children, whether or not their tags
// were written.
class Writer {
public:
    explicit Writer(int maxDepth) : maxDepth_(maxDepth) {}

    // Walks the tree without recursion, so that depth costs memory of the tree alone.
    void walk(xmlNode* root) {
        xmlNode* node = root;
        while (node) {
            bool descend = false;
            if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
                if (node->content) out_ += escaped(QString::fromUtf8(reinterpret_cast<const char*>(node->content)));
            } else if (node->type == XML_ELEMENT_NODE) {
                const std::string_view name(reinterpret_cast<const char*>(node->name));
                // For a dropped element descend stays false, so the walk moves on to its sibling
                // without seeing its children.
                if (!droppedWhole().count(name)) {
                    descend = node->children != nullptr;
                    open(node, name);
                    // A childless element is closed at once, because the climb below closes only
                    // elements that were descended into.
                    if (!descend) close(name);
                    else ++depth_;
                }
            }
            if (descend) {
                node = node->children;
                continue;
            }
            // Up until a node with a next sibling, closing the elements left.
            while (node && node != root && !node->next) {
                node = node->parent;
                if (node && node->type == XML_ELEMENT_NODE) {
                    // Undoes the increment made on the way down. In "<p>a<b>c</b></p>d" the text c
                    // has no sibling, so the climb writes </b>, then </p>, and goes on with d.
                    --depth_;
                    close(std::string_view(reinterpret_cast<const char*>(node->name)));
                }
            }
            // Back at the root, everything below it has been written; its own siblings are not
            // visited.
            if (!node || node == root) break;
            node = node->next;
        }
    }

    QString result() const {
        return QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>") + out_ +
               QStringLiteral("</body></html>");
    }

private:
    // Past the limit only tags are lost, not text. The html and body elements count as well: a p
    // directly in the body sees depth_ 2 and is kept only if maxDepth_ is above 2.
    bool keeps(std::string_view name) const { return keptElements().count(name) && depth_ < maxDepth_; }

    void open(xmlNode* node, std::string_view name) {
        // The flag is stored even for an element that is not kept, otherwise close() would pop the
        // flag of an outer one.
        opened_.push_back(keeps(name));
        if (!opened_.back()) return;
        out_ += u'<' + QString::fromLatin1(name.data(), qsizetype(name.size()));
        for (const xmlAttr* a = node->properties; a; a = a->next) {
            const std::string_view an(reinterpret_cast<const char*>(a->name));
            if (!keptAttribute(name, an)) continue;
            QString value = attributeText(node, a);
            // Only the attribute is skipped; the a element and its text stay.
            if (an == "href" && !safeLink(value)) continue;
            if (an == "style") value = safeStyle(value);
            // Also drops a style of which no declaration was left.
            if (value.isEmpty()) continue;
            out_ += u' ' + QString::fromLatin1(an.data(), qsizetype(an.size())) + QStringLiteral("=\"") +
                    escaped(value) + u'"';
        }
        out_ += u'>';
    }

    void close(std::string_view name) {
        if (opened_.empty()) return;
        const bool kept = opened_.back();
        opened_.pop_back();
        // For br and hr the start tag is all there is, so no end tag follows.
        if (kept && !isVoid(name)) out_ += QStringLiteral("</") + QString::fromLatin1(name.data(), qsizetype(name.size())) + u'>';
    }

    int maxDepth_;
    int depth_ = 0;
    std::vector<bool> opened_;
    QString out_;
};

}  // namespace

QString CleanHtml(const QByteArray& html, const HtmlCleanOptions& options) {
    if (html.isEmpty()) return Writer(options.maxDepth).result();
    // Broken markup is repaired instead of refused, parser messages are silenced, and NONET keeps
    // libxml2 from fetching anything over the network.
    const int flags = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    const char* encoding = options.encoding.isEmpty() ? nullptr : options.encoding.constData();
    // libxml2 takes the size as an int, so input beyond INT_MAX bytes is cut there instead of
    // overflowing the cast.
    htmlDocPtr doc = htmlReadMemory(html.constData(), int(std::min<qsizetype>(html.size(), INT_MAX)), nullptr,
                                    encoding, flags);
    if (!doc && encoding)  // a character set libxml2 does not know: read as the page declares
        doc = htmlReadMemory(html.constData(), int(std::min<qsizetype>(html.size(), INT_MAX)), nullptr, nullptr, flags);
    Writer writer(options.maxDepth);
    if (doc) {
        if (xmlNode* root = xmlDocGetRootElement(doc)) writer.walk(root);
        // The tree can go before result() is read, because the writer holds copies of the text.
        // Without a tree the result is a page with an empty body.
        xmlFreeDoc(doc);
    }
    return writer.result();
}

}  // namespace kv::mail
