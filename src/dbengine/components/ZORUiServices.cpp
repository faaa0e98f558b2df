/*
 * Holds the process-wide pointer to the user interface services and, while it is null, answers
 * with a silent object that refuses every question and shows nothing.
 */
#include "dbengine/components/ZORUiServices.h"

ZORWaitWindow::~ZORWaitWindow() = default;
ZORUiServices::~ZORUiServices() = default;

namespace {

class SilentWaitWindow final : public ZORWaitWindow {
public:
    void setProgress(int) override {}
    void makeVisible() override {}
    bool terminated() const override { return false; }
    void close() override {}
};

class SilentUiServices final : public ZORUiServices {
public:
    bool askPassword(const QString&, QString&) override { return false; }
    bool confirm(const QString&) override { return false; }
    void information(const QString&) override {}
    void warning(const QString&) override {}
    std::unique_ptr<ZORWaitWindow> showWait(const QString&) override
    {
        return std::make_unique<SilentWaitWindow>();
    }
};

SilentUiServices& silentServices()
{
    // Built on the first call, so ZORUi() has something to return even when asked during static
    // initialisation.
    static SilentUiServices services;
    return services;
}

ZORUiServices* installed = nullptr;

}  // namespace

ZORUiServices& ZORUi()
{
    return installed ? *installed : silentServices();
}

void InstallZORUiServices(ZORUiServices* services)
{
    // Only the address is kept, so the object must outlive its installation.
    installed = services;
}
