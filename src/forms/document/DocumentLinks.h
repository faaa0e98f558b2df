#pragma once

// The link commands of the main window: the "Hyperlink" submenus of the document menu and of the
// coding popup, following links from the text, the margin and other windows, and the hint over
// links in the text. The work is done by the document library's link unit; this class reaches
// the Link table, the case table and the other cases' documents for it.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

#include "document/Hyperlinks.h"
#include "document/LinkCommands.h"

class QAction;
class QDialog;
class QMenu;
class TDocumentCoding;
class TMain;
class TWPRichText;
class THyperLinkDlg;
class TExportToGoogleDlg;
class TSearchGISDlg;

// The items of a coding's "Hyperlink" submenu, in the document view's coding popup and in the
// picture window's.
struct TCodingLinkItems {
    QAction* create = nullptr;
    QAction* edit = nullptr;
    QAction* remove = nullptr;
    QAction* setDestination = nullptr;
    QAction* follow = nullptr;
    // A coding with a link offers to edit, remove and follow it (followHint the follow item's
    // tip); one without, to create one (when mayCreate) or to become the pending link's
    // destination.
    void Update(bool hasLink, bool mayCreate, const QString& followHint) const;
};

class TDocumentLinks : public QObject {
    Q_OBJECT
public:
    TDocumentLinks(TMain& main, TDocumentCoding& coding);

    // The coding popup's "Hyperlink" submenu.
    QMenu* codingLinkMenu() const { return codingLinkMenu_; }

    // Runs the link dialog modally; tests replace it to fill the dialog in.
    std::function<int(THyperLinkDlg*)> execLinkDialog;
    // Opens an outside address or file once the user agreed; unset, the desktop opens it.
    std::function<void(const QUrl&)> openExternal;

    // Document menu (passage) commands.
    void AddLinkClick();
    void EditHyperlink1Click();
    void Remove1Click();
    void Setasdestination2Click();
    // Coding popup commands.
    void CreateLinkClick();
    void EditLinkClick();
    void RemoveLinkClick();
    void Setasdestination1Click();
    void FollowLinkClick();
    // The same on a named coding with its link (empty: none), for the image viewer's codings;
    // the caller redraws its marks.
    void CreateLinkFor(const QString& codingName);
    void EditLinkFor(const QString& codingName, const QString& link);
    void RemoveLinkFor(const QString& codingName, const QString& link);
    void SetDestinationFor(const QString& codingName, const QString& link);
    // The states of the coding popup's link items, when it opens.
    void PopupCodingPopup();
    // The states of the document menu's link items.
    void UpdateMenuStates();

    // Follows a link: Text "FromCode" with a link string, else a hyperlink's text and target.
    void TheMemoHyperLinkEvent(const QString& text, const QString& url);
    // Writes the map file of a geographic link ("temp.kml" in the working folder) and opens it.
    // codingName: the coding the link belongs to, whose code, text or picture and memo the
    // balloon shows; empty for a link of a text passage.
    void ShowPlace(const QString& link, const QString& codingName = QString());
    // The balloon settings and the location search, kept for the run.
    TExportToGoogleDlg& exportToGoogleDlg();
    TSearchGISDlg& searchGISDlg();
    // The map file written last, for the tests.
    QString lastMapFile;
    // Selects the first visible coding whose name holds "%" + key; false when there is none.
    bool SelectBookmarkKey(const QString& key);
    // The hint over a hyperlink at a point of the document view (client coordinates).
    QString HintAt(const QPoint& client);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HyperlinkFrm::LinkPlace place();
    HyperlinkFrm::LinkRows rows();
    QString currentCaseId() const;
    bool locateCase(const QString& caseId, quint32& record);
    bool editCase(const QString& caseId, const QString& variable,
                  const std::function<void(richtext::RichText&)>& change);
    int runLinkDialog(THyperLinkDlg& dialog);
    void refreshCodingLinks(const QString& current);
    QString currentCodingLink() const;
    void openOutside(const QUrl& url, const QString& shown);
    void goToDocument(const HyperlinkFrm::FollowPlan& plan);

    TMain& main_;
    TDocumentCoding& coding_;
    QPointer<TWPRichText> memo_;
    QPointer<QWidget> viewport_;  // memo_'s, watched for hints and Ctrl+click
    QMenu* codingLinkMenu_ = nullptr;
    TCodingLinkItems linkItems_;
    QPointer<TExportToGoogleDlg> exportToGoogleDlg_;
    QPointer<TSearchGISDlg> searchGISDlg_;
};
