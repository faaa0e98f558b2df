/*
 * Keeps the one host through which callers reach the case table. Until a host is installed,
 * CaseHost returns one that does nothing, so callers need no null check on the host itself.
 */
#include "core/CaseTableHost.h"

#include "platform/dbf/AdsTable.h"

CaseTableHost::~CaseTableHost() = default;

namespace {

class NoCaseTable final : public CaseTableHost {
public:
    TAdsTable* Table1() override { return nullptr; }
    void Table1DisableControls() override {}
    void Table1EnableControls() override {}
    void SetFastBrowsing(bool) override {}
    void SetDocumentViewSilent(bool) override {}
    void StoreMiscData(int, const QString&) override {}
};

NoCaseTable none;
CaseTableHost* installed = nullptr;

}  // namespace

CaseTableHost& CaseHost() {
    return installed ? *installed : none;
}

TAdsTable* ActiveCaseTable() {
    TAdsTable* t = CaseHost().Table1();
    return t && t->Active() ? t : nullptr;
}

// The host is not owned and must outlive its installation; null brings back the do-nothing host.
void InstallCaseTableHost(CaseTableHost* host) {
    installed = host;
}
