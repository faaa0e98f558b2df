#pragma once

// Turns an arbitrary XML file into a table of cases and variables. The user picks a "last level
// to import" among the element paths of the document: every occurrence of that element becomes
// a row; its attributes, its text and the values of its simple child elements become columns,
// together with the attributes of all its ancestors.
//
// The file is read into a small tree of its own by the stream reader: no DTD is loaded, no
// external entity is resolved and nothing is fetched, whatever the document declares. Comments
// and processing instructions are dropped, and so is text made only of white space.
//
// Full path of an element: the names of its ancestors from the root element down to it, joined
// by TAB. Every cell text is cleaned so that no cell holds a tab or a line break: CR LF, LF and
// CR become "//p//", TAB becomes "//t//", every other character below code 32 a blank.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <unordered_map>
#include <vector>

class TXmlDataImport {
public:
    struct Node {
        QString name;  // "#text" for text
        bool isText = false;
        std::vector<std::pair<QString, QString>> attributes;  // local name, value
        QString text;
        Node* parent = nullptr;
        std::vector<std::unique_ptr<Node>> children;
        bool isTextElement() const { return !isText && children.size() == 1 && children[0]->isText; }
    };
    // One level the user can choose: a distinct element path.
    struct NodeData {
        QString path;
        int count = 0;
        int index = 0;
        bool repeated = false;
        const Node* node = nullptr;  // the first occurrence
        int parentLevel = -1;        // the level above it in the tree, -1 at the top
        QString caption;             // "person [25 rows]"
    };

    TXmlDataImport();
    ~TXmlDataImport();

    // Reads the document and builds the levels. False with the reader's message (and its line)
    // for a file that is not well-formed XML.
    bool load(const QByteArray& bytes, QString& error);
    bool loadFile(const QString& fileName, QString& error);

    // The element tree: levels in order of first appearance, each knowing its parent level.
    const std::vector<NodeData>& levels() const { return tree_; }

    // Builds the table of a level: column titles (attribute columns already renamed) and rows.
    void getCurrentData(int level);
    const QStringList& titles() const { return titles_; }
    const std::vector<QStringList>& rows() const { return rows_; }
    // The default check of each column: checked when its values vary from the first data row.
    std::vector<bool> getCheckboxesColumns() const;
    // The title row and one line per row, only the checked columns, tab-separated, CR LF, as
    // UTF-8 with a byte-order mark.
    QByteArray tabText(const std::vector<bool>& checked) const;
    // Writes tabText to the file (replaced whole, or left alone on failure).
    bool writeTab(const QString& fileName, const std::vector<bool>& checked, QString& error) const;

    static QString NoReturn(const QString& text);
    // Attribute titles "element:attribute" lose their element part; a repeated attribute name
    // becomes name + "_" + element.
    static void FixColName(QStringList& titles);
    static QString fullPath(const Node* node);

private:
    void ClearAllData();
    void domToList(const Node* node);
    void cumulate(const QString& path, const Node* node);
    bool isRepeated(const Node* node) const;
    void listToTree();
    QStringList getColumnsTitle(const NodeData& level, bool ancestor) const;
    QStringList getAllAttributes(const Node* n, int count) const;
    QStringList getAllChildren(const Node* n, int count) const;
    void searchAllDocument(const Node* node, const QString& name, const QString& path, const QString& selected);
    void fetchData(const Node* x, const QString& selected);
    void setCell(QStringList& row, const QString& title, const QString& value) const;
    void elementsWithPath(const Node* from, const QString& path, std::vector<const Node*>& out) const;

    std::unique_ptr<Node> document_;
    std::vector<NodeData> list_;
    QHash<QString, qsizetype> byPath_;
    mutable std::unordered_map<const Node*, QHash<QString, int>> nameCounts_;
    std::vector<NodeData> tree_;
    QStringList titles_;
    std::vector<QStringList> rows_;
    size_t currentRow_ = 0;
};
