/*
 * Checks the conversion between decimal degrees and degree, minute and second text, in both
 * directions. A value is formatted to text with two decimals of seconds, and the text is read back
 * to a number that may differ by no more than that rounding. The decimal separator comes from the
 * format settings handed to every call, so the tests do not depend on the machine's locale.
 */
#include <gtest/gtest.h>

#include "document/LongitudeEd.h"
#include "platform/runtime/FormatSettings.h"

namespace {

using namespace LongitudeEd;

kv::rt::TFormatSettings dot() {
    return kv::rt::TFormatSettings::Invariant();
}

TEST(LongitudeText, FormatsDegreesMinutesSecondsAndHemisphere) {
    struct Case {
        double value;
        bool longitude;
        const char16_t* text;
    };
    // The sign appears only as the hemisphere letter, and zero counts as E or N. For -33.8688 the
    // whole part is 33, 0.8688 * 60 = 52.128 gives 52 minutes, and 0.128 * 60 = 7.68 gives the
    // seconds.
    const Case cases[] = {
        {0.5, true, u"0° 30' 0.00\" E"},       {-0.5, true, u"0° 30' 0.00\" W"},
        {0, true, u"0° 0' 0.00\" E"},          {0, false, u"0° 0' 0.00\" N"},
        {45.5, false, u"45° 30' 0.00\" N"},    {-33.8688, false, u"33° 52' 7.68\" S"},
        {-122.4194, true, u"122° 25' 9.84\" W"}, {12 + 5 / 60.0 + 3.5 / 3600, true, u"12° 5' 3.50\" E"},
    };
    for (const Case& c : cases) {
        const QString text = c.longitude ? LongitudeToString(c.value, dot()) : LatitudeToString(c.value, dot());
        EXPECT_EQ(text, QString::fromUtf16(c.text)) << c.value;
    }
}

TEST(LongitudeText, SecondsRoundToTwoDecimalsWithoutCarrying) {
    // 10° 0' 59.996": the seconds show 60.00 and the minutes stay 0.
    const double v = 10 + 59.996 / 3600;
    EXPECT_EQ(LongitudeToString(v, dot()), QString::fromUtf16(u"10° 0' 60.00\" E"));
}

TEST(LongitudeText, TheLocaleSeparatorIsUsedBothWays) {
    kv::rt::TFormatSettings comma = dot();
    comma.DecimalSeparator = u',';
    const QString text = LatitudeToString(-48.8566, comma);
    EXPECT_EQ(text, QString::fromUtf16(u"48° 51' 23,76\" S"));
    // Half of the last printed digit, 0.005 seconds, divided by 3600 is the largest error in
    // degrees that rounding can cause.
    EXPECT_NEAR(StringToDegree(text, comma), -48.8566, 0.005 / 3600);
}

TEST(StringToDegree, ReadsTheTextFormBack) {
    for (double v : {0.5, -0.5, 0.25, -0.999, 45.5, -179.99, 89.123456, 12.0})
        for (bool longitude : {true, false}) {
            // Latitudes end at 90 degrees, so -179.99 is tried as a longitude only.
            if (!longitude && std::abs(v) > 90) continue;
            const QString text = longitude ? LongitudeToString(v, dot()) : LatitudeToString(v, dot());
            EXPECT_NEAR(StringToDegree(text, dot()), v, 0.005 / 3600 + 1e-12) << text.toStdString();
        }
    EXPECT_NEAR(StringToDegree(QString::fromUtf16(u"12° 5' 3.5\" E"), dot()), 12 + 5 / 60.0 + 3.5 / 3600, 1e-12);
    // Text that cannot be read gives 0, which a caller cannot tell from a real position at zero
    // degrees.
    EXPECT_EQ(StringToDegree(QStringLiteral("12 5 3.5 E"), dot()), 0) << "no degree mark";
    EXPECT_EQ(StringToDegree(QString::fromUtf16(u"x° 5' 3.5\" E"), dot()), 0);
}

TEST(DegreesMinutesSeconds, EncodeIsTheInverseOfDecode) {
    // 0.9857 * 60 = 59.142 gives 59 minutes, and 0.142 * 60 = 8.52 seconds. The sign travels apart
    // from the degrees, in the negative flag.
    const DMS d = DecodeLongitude(-73.9857);
    EXPECT_EQ(d.degrees, 73);
    EXPECT_EQ(d.minutes, 59);
    EXPECT_NEAR(d.seconds, 8.52, 1e-9);
    EXPECT_TRUE(d.negative);
    EXPECT_NEAR(EncodeLongitude(d.degrees, d.minutes, d.negative, d.seconds), -73.9857, 1e-12);
    EXPECT_DOUBLE_EQ(EncodeLongitude(90, 30, false, 0), 90.5);
}

}  // namespace
