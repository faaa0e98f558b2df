#pragma once

#include <QString>

#include <memory>

#include "dbengine/components/ZORUiServices.h"

// The real windows behind the database engine's questions: the password dialog, message boxes
// with the engine's buttons and the engine's progress window.
class FormsZORUiServices final : public ZORUiServices {
public:
    bool askPassword(const QString& databaseName, QString& password) override;
    bool confirm(const QString& message) override;
    void information(const QString& message) override;
    void warning(const QString& message) override;
    std::unique_ptr<ZORWaitWindow> showWait(const QString& message) override;
};
