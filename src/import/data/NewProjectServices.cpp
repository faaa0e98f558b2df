/*
 * Holds one unowned, process-wide pointer to the project services, null until some are installed.
 */
#include "import/data/NewProjectServices.h"

NewProjectServices::~NewProjectServices() = default;

namespace {
NewProjectServices* g_services = nullptr;
}

NewProjectServices* ProjectServices() {
    return g_services;
}

void InstallNewProjectServices(NewProjectServices* services) {
    g_services = services;
}
