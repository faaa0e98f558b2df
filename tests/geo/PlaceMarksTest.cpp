/*
 * Checks the numbered icons for places: the built-in set drawn by code and the pictures a user
 * imports into a folder. A number is an icon's position in the built-in list, or 500 plus its
 * position among the folder's files. Tests follow that number from name to drawn picture, to its
 * cell on a sheet and back from a click. The import test saves, loads, shows and deletes pictures
 * in one temporary folder, so its steps depend on their order.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QTemporaryDir>

#include "geo/PlaceMarks.h"

namespace {

using namespace ChoosePlaceMarks;

TEST(PlaceMarkNames, NumbersTheBuiltInSetAsTheLinksStoreIt) {
    const QStringList& names = PlaceMarkNames();
    ASSERT_EQ(names.size(), kBuiltInCount);
    const std::pair<int, const char*> known[] = {
        {0, "pushpin/ylw-pushpin"}, {7, "pushpin/wht-pushpin"},   {8, "paddle/A"},
        {33, "paddle/Z"},           {34, "paddle/1"},             {43, "paddle/10"},
        {44, "paddle/blu-blank"},   {63, "paddle/pink-stars"},    {64, "paddle/ylw-diamond"},
        {68, "paddle/wht-blank"},   {73, "paddle/red-diamond"},   {80, "paddle/purple-stars"},
        {81, "shapes/arrow-reverse"}, {100, "shapes/snack_bar"},  {101, "shapes/snack_bar"},
        {166, "shapes/webcam"},
    };
    // Stored links refer to these positions, so inserting or reordering a name would change what
    // existing links show. The letters A to Z take 8 to 33, the digits 1 to 10 take 34 to 43, and
    // "snack_bar" occurs twice.
    for (const auto& [n, name] : known) EXPECT_EQ(names[n], QLatin1String(name)) << n;
    EXPECT_EQ(ShortName(8), QStringLiteral("A"));
    EXPECT_EQ(ShortName(167), QString());
}

TEST(PlaceMarkIcons, EveryBuiltInIconIsDrawnAndTheyDiffer) {
    QSet<QByteArray> seen;
    for (int n = 0; n < kBuiltInCount; ++n) {
        const QImage icon = DrawBuiltInMark(n, 32);
        ASSERT_EQ(icon.size(), QSize(32, 32)) << n;
        EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0) << "a corner stays transparent: " << n;
        int opaque = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) opaque += icon.pixelColor(x, y).alpha() > 128;
        // More than 40 of the 1024 pixels must be solid, which rules out a blank icon.
        EXPECT_GT(opaque, 40) << n;
        // The raw pixel bytes act as the picture's identity, so equal drawings collapse into one
        // entry of the set.
        seen.insert(QByteArray(reinterpret_cast<const char*>(icon.constBits()), int(icon.sizeInBytes())));
    }
    // The two snack bars share a name and may share a picture; the rest are told apart.
    EXPECT_GE(seen.size(), kBuiltInCount - 1);
    EXPECT_TRUE(DrawBuiltInMark(167, 32).isNull());
}

TEST(PlaceMarkIcons, TheSheetIsHitInTheCellItWasDrawnIn) {
    const QImage sheet = BuiltInSheet();
    // The numbers sit at the edges of rows of 15: 14 ends the first row and 15 begins the second,
    // 164 ends the eleventh, and 165 and 166 are the two in the last.
    for (int n : {0, 14, 15, 80, 164, 165, 166}) {
        const QRect cell = BuiltInCell(n);
        EXPECT_EQ(BuiltInAt(cell.center().x(), cell.center().y(), sheet.width(), sheet.height()), n);
        EXPECT_EQ(sheet.copy(cell).convertToFormat(QImage::Format_ARGB32),
                  [&] {
                      QImage white(32, 32, QImage::Format_ARGB32);
                      white.fill(Qt::white);
                      // The temporary painter ends with this statement, so the image is no longer
                      // being painted on when it is returned.
                      QPainter(&white).drawImage(0, 0, DrawBuiltInMark(n, 32));
                      return white;
                  }())
            << n;
    }
    // The last row holds two icons; clicks past them choose nothing.
    EXPECT_EQ(BuiltInAt(38 * 2 + 10, 35 * 11 + 10, sheet.width(), sheet.height()), -1);
    EXPECT_EQ(BuiltInAt(sheet.width() + 5, 10, sheet.width(), sheet.height()), -1);
}

TEST(PlaceMarkImport, PicturesAreFittedIntoTheIconAsTheirShapeAsks) {
    struct Case {
        int w, h;
        QRect rect;
    };
    const Case cases[] = {
        {16, 16, QRect(QPoint(0, 0), QPoint(63, 63))},
        {40, 20, QRect(QPoint(12, 16), QPoint(52, 36))},
        {100, 50, QRect(QPoint(0, 16), QPoint(63, 47))},
        // Taller than wide: the right edge moves in from where the centring put it.
        {20, 40, QRect(QPoint(16, 24), QPoint(26, 63))},
    };
    // A QRect made from two points includes both, so 0 to 63 spans the full 64 pixels. The 100 by
    // 50 picture shrinks to 64 by 32 and is centred: (64 - 32) / 2 = 16 to 47.
    for (const Case& c : cases) EXPECT_EQ(PlaceMarkRect(c.w, c.h), c.rect) << c.w << "x" << c.h;
}

TEST(PlaceMarkImport, SavedIconsAreNumberedFrom500AndTheDefaultStays) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/";
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    red.setPixelColor(0, 0, Qt::white);  // corners differ: nothing of the picture turns transparent
    // The folder part of the given name is dropped and the extension becomes .png, so the icon
    // lands in the target folder.
    ASSERT_EQ(SavePlaceMark(red, QStringLiteral("/elsewhere/../harbour.jpg"), folder), QStringLiteral("harbour.png"));
    QImage white(16, 16, QImage::Format_RGB32);
    white.fill(Qt::white);
    ASSERT_EQ(SavePlaceMark(white, QString::fromLatin1(kDefaultCustom), folder), QString::fromLatin1(kDefaultCustom));
    EXPECT_EQ(CustomMarkFiles(folder), QStringList({QString::fromLatin1(kDefaultCustom), "harbour.png"}));

    const QImage saved(folder + "harbour.png");
    ASSERT_EQ(saved.size(), QSize(64, 64));
    // A 40 by 20 picture occupies x 12 to 52 and y 16 to 36 of the icon, as in the test above.
    EXPECT_EQ(saved.pixelColor(30, 25), QColor(Qt::red)) << "inside the picture's rectangle";
    EXPECT_EQ(saved.pixelColor(30, 5).alpha(), 0) << "above it: transparent";

    // By number and by name, the name wins when the folder has it.
    MarkPicture byNumber = LoadMark(501, QString(), folder, 32);
    EXPECT_EQ(byNumber.customName, QStringLiteral("harbour.png"));
    EXPECT_EQ(byNumber.image.size(), QSize(32, 32));
    // Number 507 has no file here, but the name is found and the number is corrected to 501.
    MarkPicture byName = LoadMark(507, QStringLiteral("harbour.png"), folder, 24);
    EXPECT_EQ(byName.number, 501);
    EXPECT_EQ(byName.image.size(), QSize(24, 24));
    EXPECT_TRUE(LoadMark(509, QString(), folder, 32).image.isNull());
    // The text after G is a number, optionally followed by a file name; text without that form is
    // looked up as an icon name.
    EXPECT_EQ(GetplaceMarkIcon(QStringLiteral("G501harbour.png"), folder, 32).number, 501);
    EXPECT_EQ(GetplaceMarkIcon(QStringLiteral("G12"), folder, 32).number, 12);
    EXPECT_EQ(GetplaceMarkIcon(QStringLiteral("snack_bar"), folder, 32).number, 101) << "the last entry holding it";
    EXPECT_TRUE(GetplaceMarkIcon(QStringLiteral("nowhere"), folder, 32).image.isNull());

    // The user sheet: icon i at 38c + 3, 38r + 3.
    const QImage sheet = CustomSheet(folder, 570, 418);
    // At 38 pixels per cell, x = 58 falls in column 1, which is the second file, 501. Column 2 has
    // no file and gives -1.
    EXPECT_EQ(CustomAt(38 + 20, 20, 570, 418, folder), 501);
    EXPECT_EQ(CustomAt(2 * 38 + 20, 20, 570, 418, folder), -1);
    EXPECT_EQ(sheet.pixelColor(38 + 3 + 16, 3 + 16), QColor(Qt::red));

    // The default icon cannot be deleted, so it remains as the folder's one file.
    EXPECT_FALSE(DeletePlaceMark(QString::fromLatin1(kDefaultCustom), folder));
    EXPECT_TRUE(DeletePlaceMark(QStringLiteral("harbour.png"), folder));
    EXPECT_EQ(CustomMarkFiles(folder), QStringList({QString::fromLatin1(kDefaultCustom)}));
}

}  // namespace
