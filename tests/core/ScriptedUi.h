#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "core/UiServices.h"

// A UiServices that records what the program showed and gives planned answers, so that
// commands which ask the user run headless. Installed for its lifetime.
class ScriptedUi : public UiServices {
public:
    struct Shown {
        QString message, caption;
        bool yesNo;
    };

    ScriptedUi() { InstallUiServices(this); }
    ~ScriptedUi() override { InstallUiServices(nullptr); }

    // Answers to yes/no questions, in order; "No" once they run out.
    std::deque<int> answers;
    std::vector<Shown> messages;
    std::vector<QString> errors, plain;
    std::vector<GaugeUpdate> gauges;
    int eventPumps = 0;
    // Runs at each pump of pending events (as a click on Stop would).
    std::function<void()> onProcessEvents;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;

    int messageDlg(const QString& message, const QString& caption, bool yesNo) override {
        messages.push_back({message, caption, yesNo});
        if (!yesNo) return mrOk;
        if (answers.empty()) return mrNo;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Takes its answer from the same queue; Cancel is UiServices::mrCancel.
    int yesNoCancel(const QString& message, const QString& caption) override {
        return messageDlg(message, caption, true);
    }
    void errorBox(const QString& message) override { errors.push_back(message); }
    void plainMessage(const QString& message) override { plain.push_back(message); }
    void updateGauge(const GaugeUpdate& update) override { gauges.push_back(update); }
    void processEvents() override {
        ++eventPumps;
        if (onProcessEvents) onProcessEvents();
    }
    void flash(const QString& text, int) override { flashes.push_back(text); }
    std::vector<QString> flashes;
    Qt::KeyboardModifiers keyboardModifiers() override { return modifiers; }

    // The wait windows asked for: their message and how often each was shown.
    struct Wait {
        QString message;
        int shown = 0;
    };
    std::vector<std::shared_ptr<Wait>> waits;
    std::unique_ptr<WaitWindow> waitWindow(const QString& message) override {
        class Recorded final : public WaitWindow {
        public:
            explicit Recorded(std::shared_ptr<Wait> wait) : wait_(std::move(wait)) {}
            bool isShown() const override { return wait_->shown > 0; }
            void show() override { ++wait_->shown; }

        private:
            std::shared_ptr<Wait> wait_;
        };
        waits.push_back(std::make_shared<Wait>(Wait{message, 0}));
        return std::make_unique<Recorded>(waits.back());
    }
};
