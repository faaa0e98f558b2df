/*
 * Builds a dotted list of extensions from the ticked kinds and walks a folder tree, collecting the
 * files whose extension occurs in that list. KindsList and the test in scan depend on each other:
 * the list needs one character ahead of its first extension and a dot at its end. FileSearch
 * settles the start folder, then scan calls itself for subfolders and hands a refusal from
 * progress back up through the levels.
 */
#include "import/documents/FolderSearch.h"

#include <QDir>

#include <filesystem>
#include <system_error>

namespace ImportFoldersFrm {

// The extra leading dot puts the first extension at index 1, so text and pdf together give
// "..txt.pdf.".
QString KindsList(const Kinds& k) {
    QString s = QStringLiteral(".");
    if (k.text) s += QStringLiteral(".txt");
    if (k.word) s += QStringLiteral(".doc.docx");
    if (k.rtf) s += QStringLiteral(".rtf");
    if (k.html) s += QStringLiteral(".htm.html");
    if (k.pdf) s += QStringLiteral(".pdf");
    if (k.powerpoint) s += QStringLiteral(".ppt.pptx");
    if (k.ebook) s += QStringLiteral(".epub");
    if (k.openOffice) s += QStringLiteral(".odt");
    if (k.pictures) s += QStringLiteral(".jpg.jpeg.png.bmp.gif.wmf");
    return s + u'.';
}

namespace {

namespace fs = std::filesystem;

bool scan(const fs::path& dir, const QString& root, const QString& kinds, bool sub, QStringList& found,
          const std::function<bool(const QString&)>& progress) {
    std::error_code ec;
    // Subfolders wait here until this folder's own files are taken and progress has been told.
    std::vector<fs::path> folders;
    for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::directory_entry& e = *it;
        std::error_code sec;
        const fs::file_status own = e.symlink_status(sec);
        if (sec) continue;
        if (fs::is_directory(own)) {
            folders.push_back(e.path());
            continue;
        }
        // A link to a folder is neither searched nor taken; a link to a file is a file.
        std::error_code tec;
        if (fs::is_symlink(own) && fs::is_directory(e.status(tec))) continue;
        const QString name = QString::fromStdString(e.path().filename().string());
        const int dot = name.lastIndexOf(u'.');
        const QString ext = (dot < 0 ? QString() : name.mid(dot).toLower()) + u'.';
        // Index 0 means no match: a name without a dot gives ".", found at 0 and refused, while
        // ".pdf." is found at 5 in "..txt.pdf.".
        if (kinds.indexOf(ext) > 0) found << QString::fromStdString(e.path().string());
    }
    const QString here = QString::fromStdString(dir.string());
    // root ends in a slash, so "/a/b" under "/a/" is reported as "b" and the start folder as an
    // empty text.
    if (progress && !progress(here.mid(root.size()).left(255))) return false;
    if (!sub) return true;
    for (const fs::path& f : folders)
        if (!scan(f, root, kinds, sub, found, progress)) return false;
    return true;
}

}  // namespace

void FileSearch(const QString& folder, const QString& kinds, bool includeSubfolders, QStringList& found,
                const std::function<bool(const QString&)>& progress) {
    if (folder.isEmpty()) return;
    QString root = QDir::cleanPath(folder);
    // The result is not needed: after a stop, found keeps the files gathered so far.
    scan(fs::path(root.toStdString()), root + u'/', kinds, includeSubfolders, found, progress);
}

}  // namespace ImportFoldersFrm
