#include "core/CaseWalk.h"

#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "platform/dbf/AdsTable.h"

namespace casewalk {

CaseWalkViews::~CaseWalkViews() = default;

namespace {

// Puts the table, the fast browsing and the views back as they were before the pass.
class PassState {
public:
    PassState(TAdsTable& table, CaseWalkViews* views)
        : table_(table), views_(views), fast_(DataM::FastBrowsing),
          current_(table.Eof() && table.Bof() ? 0 : table.AdsGetRecordNum()) {
        if (views_) views_->PassStarts();
        DataM::FastBrowsing = true;
    }
    ~PassState() {
        // Runs while a step's error unwinds too: nothing here may throw past it.
        DataM::FastBrowsing = fast_;
        if (views_) views_->StepsEnded();
        try {
            if (current_ != 0) table_.AdsGotoRecord(current_);
        } catch (...) {
            // The table is left where the error left it; the error that ended the pass is the one told.
        }
        if (views_) views_->PassEnds();
    }
    PassState(const PassState&) = delete;
    PassState& operator=(const PassState&) = delete;

private:
    TAdsTable& table_;
    CaseWalkViews* views_;
    bool fast_;
    quint32 current_;
};

}  // namespace

WalkResult WalkCaseTable(TAdsTable& table, CaseWalkViews* views, const Visit& visit) {
    PassState state(table, views);
    WalkResult result;
    const int count = int(table.AdsGetRecordCount(table.Filtered()));
    for (table.First(); !table.Eof(); table.Next()) {
        const int index = result.visited++;
        if (!visit(table.AdsGetRecordNum(), index, count)) {
            result.complete = false;
            break;
        }
    }
    return result;
}

WalkResult WalkCasesWithProgress(TAdsTable& table, CaseWalkViews* views, const QString& message, const Visit& visit) {
    KMisc::StopRequested = false;
    int shown = -1;
    // The window closes and a Stop pressed during the pass is forgotten, so that the next command
    // does not see it; also when a step throws.
    struct CloseGauge {
        ~CloseGauge() {
            KMisc::SetGaugeDlg(QString(), 0, false);
            KMisc::StopRequested = false;
        }
    } close;
    int visited = 0;
    WalkResult result = WalkCaseTable(table, views, [&](quint32 record, int index, int count) {
        const double percentage = count > 0 ? 100.0 * index / count : 0;
        if (KMisc::GaugePosition(percentage) != shown) {
            shown = KMisc::GaugePosition(percentage);
            KMisc::SetGaugeDlg(message, percentage, true);
        }
        if (KMisc::StopRequested) return false;
        ++visited;
        return visit(record, index, count);
    });
    result.visited = visited;
    return result;
}

}  // namespace casewalk
