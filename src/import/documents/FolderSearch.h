#pragma once
// The search of a folder tree for documents of chosen kinds. Kinds are a dotted list such as
// ".txt.doc.docx." and a file counts when its lower-cased extension, between dots, occurs in
// it. Symbolic links to folders are not followed, so a link that points back up the tree
// cannot make the search endless; folders that cannot be read add nothing.
#include <QString>
#include <QStringList>

#include <functional>

namespace ImportFoldersFrm {

// The ticked kinds, in the dialog's order.
struct Kinds {
    bool text = true, word = false, rtf = false, html = false, pdf = false, powerpoint = false, ebook = false,
         openOffice = false, pictures = false;
};
QString KindsList(const Kinds& kinds);

// Adds the matching files below folder to found, in the order the file system lists them.
// progress is called after each folder with the folder's path relative to the searched one;
// returning false ends the search.
void FileSearch(const QString& folder, const QString& kinds, bool includeSubfolders, QStringList& found,
                const std::function<bool(const QString& currentPath)>& progress = {});

}  // namespace ImportFoldersFrm
