#pragma once

#include <QString>
#include <QStringList>

// What the data module needs of the main window and its document view: keeping the shown case
// and the document in step with the case table, switching the window's views off around bulk
// passes, and a few values the window holds. The main window installs its implementation on
// the module; without one the module runs headless and these do nothing.
class DataModuleWindow {
public:
    virtual ~DataModuleWindow();

    // Whether the document view holds edits not yet written into the case table.
    virtual bool documentModified() { return false; }
    // Writes a modified document into the current case (posting the case table).
    virtual void saveMemoIfModified() {}
    // Copies the document view's text into the current grid-view row, before a post.
    virtual void theMemoSaveData() {}
    // Rebuilds the coding marks of the shown document.
    virtual void forceBookmarkRefresh() {}
    // Loads the current case into the window.
    virtual void readRecord() {}
    virtual void refreshCaseGrid() {}
    virtual void enableSaveCommand() {}
    // After the case table was restructured and reopened: reads the structure and labels again
    // and rebuilds what shows them. False when the window did not do it (the module then reads
    // the structure itself).
    virtual bool reopenDataFile() { return false; }
    // Fast browsing: freezes the grid view, detaches the data grids, freezes and hides the
    // document view (silent, ruler and toolbar unhooked) and hides the remove-code button; the
    // end undoes all of it. Called once per change of mode.
    virtual void beginFastBrowsing() {}
    virtual void endFastBrowsing() {}
    virtual void setDocumentViewSilent(bool /*on*/) {}
    // The bookmark names of the shown document's margin entries.
    virtual QStringList locationBookmarks() { return {}; }
    // Refreshes the window's list of the current case's links.
    virtual void refreshCaseLinks() {}
    // The name of the current user.
    virtual QString currentUser() { return QStringLiteral("Admin"); }
    // The case filter's expression; empty when no case filter is set.
    virtual QString caseFilterExpression() { return {}; }
    // Lets the user edit a report page's title and description (the description dialog); false,
    // leaving both alone, when the dialog was cancelled or cannot be shown.
    virtual bool editDescription(QString& /*title*/, QString& /*description*/) { return false; }
    // The text-mining tools' custom stop list as delimited text; empty when there is none.
    virtual QString customStopList() { return {}; }
};
