#pragma once

#include "dbengine/core/ZORException.h"
#include "platform/dataset/DBTypes.h"

#include <QString>

#include <exception>

// The message of an error caught while copying or maintaining tables, for the log the user reads:
// engine and data-set errors keep their own text, anything else its description.
inline QString ZORErrorText(const std::exception& E) {
    if (const auto* engine = dynamic_cast<const EZORException*>(&E)) return engine->Message();
    if (const auto* dataSet = dynamic_cast<const EDatabaseError*>(&E)) return dataSet->Message();
    return QString::fromLocal8Bit(E.what());
}
