#pragma once

// The clean-up a scope owes whichever way it is left, held by one object instead of a
// hand-written catch (...) { clean up; throw; } and the same clean-up again after the block.
//
// Left by an exception, the clean-up runs and that exception goes on: a clean-up that fails
// then is dropped, as nothing may be thrown while the stack unwinds. Left normally, a failing
// clean-up throws, as the statement after the block would have. Guards of one scope run in the
// reverse order of their making.

#include <exception>
#include <utility>

template <class F>
class TZORScopeGuard {
public:
    TZORScopeGuard(F Action, bool OnlyOnThrow)
        : FAction(std::move(Action)), FOnlyOnThrow(OnlyOnThrow), FUncaught(std::uncaught_exceptions()) {}
    ~TZORScopeGuard() noexcept(false) {
        if (std::uncaught_exceptions() > FUncaught) {
            try {
                FAction();
            } catch (...) {
            }
        } else if (!FOnlyOnThrow) {
            FAction();
        }
    }
    TZORScopeGuard(const TZORScopeGuard&) = delete;
    TZORScopeGuard& operator=(const TZORScopeGuard&) = delete;

private:
    F FAction;
    bool FOnlyOnThrow;
    int FUncaught;
};

// Runs Action when the scope is left, either way.
template <class F>
[[nodiscard]] TZORScopeGuard<F> ZORFinally(F Action) {
    return TZORScopeGuard<F>(std::move(Action), false);
}

// Runs Action only when the scope is left by an exception: the undo of a step that failed.
template <class F>
[[nodiscard]] TZORScopeGuard<F> ZOROnThrow(F Action) {
    return TZORScopeGuard<F>(std::move(Action), true);
}
