#pragma once

// The map viewer the mapping dialog hands its work to. The maker's viewer does not run here, so
// this reads the same two files it would be given, "GISTemp.ini" (which topics, which columns
// hold the case, the topic and the coordinates, and each topic's marker) and the tab-delimited
// "GISTemp.tab" beside it, and writes them as a KML document: one folder per topic, one placemark
// per row at its latitude and longitude, styled with the topic's marker drawn as a PNG icon.
// Opening the document is the caller's (the desktop's program for KML files).

#include <QImage>
#include <QString>

namespace kv::mapviewer {

// Whether a running process's executable name or full path equals name, letter case aside.
bool processExists(const QString& name);

struct MapResult {
    QString kmlFile;   // written beside the settings file; empty on failure
    QString error;     // why nothing was written
    int placemarks = 0;
    int skipped = 0;   // rows without readable coordinates
};
MapResult WriteKml(const QString& iniFile);

// A marker specification (symbol, fill, size, outline colour, outline flag; TAB separated;
// Windows colour values) drawn into a square image of its size; a picture marker ("8|name")
// draws the PNG of that name in pictureFolder.
QImage DrawMarker(const QString& marker, const QString& pictureFolder = QString());

}  // namespace kv::mapviewer
