#pragma once

// Coordinates between decimal degrees and the degrees, minutes and seconds text with a
// hemisphere letter, e.g. 45° 30' 0.00" N.

#include <QString>

#include "platform/runtime/FormatSettings.h"

namespace LongitudeEd {

struct DMS {
    int degrees = 0;     // whole degrees of the absolute value
    int minutes = 0;     // whole minutes
    double seconds = 0;  // seconds with their fraction
    bool negative = false;
};

DMS DecodeLongitude(double value);
double EncodeLongitude(int degrees, int minutes, bool negative, double seconds);

// The text form: degrees "° " minutes "' " seconds (two decimals, the settings' separator) "\" "
// and the hemisphere initial: E/W for a longitude, N/S for a latitude (zero is east or north).
QString LongitudeToString(double value, const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());
QString LatitudeToString(double value, const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());
// Reads the text form back; 0 for a text that is not one.
double StringToDegree(const QString& text, const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());

// The initials of the hemispheres in the interface language.
QString EastInitial();
QString WestInitial();
QString NorthInitial();
QString SouthInitial();

}  // namespace LongitudeEd
