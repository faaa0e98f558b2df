#include "dbengine/engine/ZORSession.h"

#include "dbengine/core/ZORConverts.h"

#include <algorithm>

TZORBaseSession::TZORBaseSession() = default;

TZORBaseSession::~TZORBaseSession() = default;

void TZORBaseSession::SetObject(TZORSessionNamedObject* Value) {
    std::unique_ptr<TZORSessionNamedObject> owned(Value);
    if (!owned) return;
    owned->FName = owned->FName.left(255);
    TZORSessionNamedObject* old =
        owned->FObjectID == -1 ? GetObjectByName(owned->FName) : GetObjectByID(owned->FObjectID);
    if (old == owned.get()) {
        // Storing an object the session already holds changes nothing.
        owned.release();
        return;
    }
    if (old) {
        auto it = std::find_if(FSessionNamedObjectList.begin(), FSessionNamedObjectList.end(),
                               [old](const auto& p) { return p.get() == old; });
        FSessionNamedObjectList.erase(it);
    }
    FSessionNamedObjectList.push_back(std::move(owned));
}

TZORSessionNamedObject* TZORBaseSession::GetObjectByName(const QString& ObjectName) {
    const QString upper = WideUpperCase(ObjectName);
    for (const auto& object : FSessionNamedObjectList)
        if (WideUpperCase(object->FName) == upper) return object.get();
    return nullptr;
}

TZORSessionNamedObject* TZORBaseSession::GetObjectByID(qint32 id) {
    for (const auto& object : FSessionNamedObjectList)
        if (object->FObjectID == id) return object.get();
    return nullptr;
}

void TZORBaseSession::DeleteObject(qint32 id) {
    auto it = std::find_if(FSessionNamedObjectList.begin(), FSessionNamedObjectList.end(),
                           [id](const auto& p) { return p->FObjectID == id; });
    if (it != FSessionNamedObjectList.end()) FSessionNamedObjectList.erase(it);
}
