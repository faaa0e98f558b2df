#pragma once

#include "dbengine/core/ZORException.h"
#include "platform/dataset/DBTypes.h"

#include <QString>

#include <exception>

// The message of an error caught while copying or maintaining tables, for the log the user reads:
// engine and data-set errors keep their own text, anything else its description.
inline QString ZORErrorText(const std::exception_ptr& E) {
    try {
        std::rethrow_exception(E);
    } catch (const EZORException& e) {
        return e.Message();
    } catch (const EDatabaseError& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        // An error of no known type is still reported, in words the log reader can follow.
    }
    return QStringLiteral("Unknown error");
}
