/*
 * Forwards three calls to the content-analysis library: ending an update, destroying an instance
 * and fetching the error message. Each goes through interfaceLibrary(), which loads the library if
 * the pointer is still null, so even a clean-up call can throw.
 */
#include "textmining/HV_Common_Interface.h"

#include <stdexcept>

#include "platform/contentanalysis/ContentAnalysis.h"

namespace HV_Common_Interface {

namespace {

// This unit's own hold on the library, apart from the other binding's.
hvCommon::ContentAnalysisLibrary* gInterfaceLibrary = nullptr;

hvCommon::ContentAnalysisLibrary& interfaceLibrary() {
    hvCommon_Load();
    return *gInterfaceLibrary;
}

}  // namespace

// A failed load leaves the pointer null, so the next call tries again.
bool hvCommon_Load() {
    if (gInterfaceLibrary) return true;
    QString why;
    gInterfaceLibrary = hvCommon::LoadContentAnalysisLibrary(&why);
    if (!gInterfaceLibrary) throw std::runtime_error("Unable to load HV_Common.dll");
    return true;
}

void hvCommon_Unload() {
    gInterfaceLibrary = nullptr;
}

bool IsLoaded() {
    return gInterfaceLibrary != nullptr;
}

void hvCommon_ContentAnalysis_EndUpdate(quint32 instance) {
    interfaceLibrary().EndUpdate(instance);
}

void hvCommon_ContentAnalysis_Destroy(quint32 instance) {
    interfaceLibrary().Destroy(instance);
}

QString hvCommon_ErrorMessage() {
    return interfaceLibrary().ErrorMessage();
}

}  // namespace HV_Common_Interface
