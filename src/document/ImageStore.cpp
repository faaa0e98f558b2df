#include "document/ImageStore.h"

#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/Fields.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

namespace MMEditFrm {

bool ImageAppended = false;

QString AppendMMFile(TDataSet& imageTable, const QString& fileName) {
    ImageAppended = false;
    if (!QFileInfo(fileName).isFile()) return {};
    QFile file(fileName);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
    const QString upper = fileName.toUpper();
    int type = 0;
    if (upper.contains(QLatin1String(".JP")))
        type = 1;
    else if (upper.contains(QLatin1String(".GIF")))
        type = 2;
    else if (upper.contains(QLatin1String(".PNG")))
        type = 3;
    QBuffer in(&bytes);
    QImageReader reader(&in);
    // Pictures beyond this size would take more memory than any project page can show.
    reader.setAllocationLimit(512);
    const QImage image = reader.read();
    const bool readable = !image.isNull();
    QByteArray content = bytes;
    if (readable && (type == 0 || type == 3)) {
        content.clear();
        QBuffer out(&content);
        out.open(QIODevice::WriteOnly);
        image.save(&out, "BMP");
    }
    const QString key = QString::number(KMisc::Random(2147483647));
    const QString info = key + u'\t' + QString::number(image.width()) + u'\t' + QString::number(image.height());
    if (!readable) KMisc::hvShowMessage(QStringLiteral("%1 cannot be imported").arg(fileName));
    if (!imageTable.Active()) imageTable.Open();
    imageTable.Append();
    imageTable.FieldByName(QStringLiteral("MMInfo"))->SetAsString(info);
    imageTable.FieldByName(QStringLiteral("MMType"))->SetAsInteger(type);
    imageTable.FieldByName(QStringLiteral("MMContent"))->SetAsVariant(readable ? content : QByteArray());
    imageTable.FieldByName(QStringLiteral("MMRandomKey"))->SetAsString(key);
    imageTable.Post();
    ImageAppended = readable;
    return QStringLiteral("IMG=") + info;
}

}  // namespace MMEditFrm
