#pragma once

#include <QString>

class TAdsTable;
class TDataSet;

// What the variable and case-table routines need of the data module that owns the open
// project's case table: the table itself, detaching its controls and the fast-browsing mode
// around bulk passes, the document view's silent mode, and the miscellaneous-data store of the
// support database. The data module installs the real one when it is created; tests install
// their own, so that the routines run headless on a table they made.
class CaseTableHost {
public:
    virtual ~CaseTableHost();

    // The case table of the open project; nullptr while none is open or no module exists.
    virtual TAdsTable* Table1() = 0;
    // Detach and reattach the case table's controls. Neither pair nests.
    virtual void Table1DisableControls() = 0;
    virtual void Table1EnableControls() = 0;
    virtual void SetFastBrowsing(bool on) = 0;
    virtual void SetDocumentViewSilent(bool on) = 0;
    // Writes the text of one type of miscellaneous data; nothing while the store is closed.
    virtual void StoreMiscData(int type, const QString& text) = 0;
    // The support database's picture table; nullptr while none is open.
    virtual TDataSet* ImageTable() { return nullptr; }
};

// The installed host; a stand-in with no table that does nothing until one is installed.
CaseTableHost& CaseHost();
// The host's case table while it is open; nullptr otherwise.
TAdsTable* ActiveCaseTable();
// Installs a host (not owned); nullptr puts the stand-in back. Process-wide on purpose: the
// program has one open project, and the variable and case-table routines act on its case table
// by their nature, as every caller expects; passing it instead would give each of them (and
// every caller up to the menu) a parameter that can only ever be that one table.
void InstallCaseTableHost(CaseTableHost* host);
