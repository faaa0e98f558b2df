#include "dbengine/engine/ZORSession.h"

#include "dbengine/core/ZORConverts.h"

#include <algorithm>

TZORBaseSession::TZORBaseSession() = default;

TZORBaseSession::~TZORBaseSession() = default;

void TZORBaseSession::SetObject(TZORSessionNamedObject* Value) {
    std::unique_ptr<TZORSessionNamedObject> owned(Value);
    if (!owned) return;
    owned->SetName(owned->Name().left(255));
    TZORSessionNamedObject* old =
        owned->ObjectID() == -1 ? GetObjectByName(owned->Name()) : GetObjectByID(owned->ObjectID());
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
        if (WideUpperCase(object->Name()) == upper) return object.get();
    return nullptr;
}

TZORSessionNamedObject* TZORBaseSession::GetObjectByID(qint32 id) {
    for (const auto& object : FSessionNamedObjectList)
        if (object->ObjectID() == id) return object.get();
    return nullptr;
}

void TZORBaseSession::DeleteObject(qint32 id) {
    auto it = std::find_if(FSessionNamedObjectList.begin(), FSessionNamedObjectList.end(),
                           [id](const auto& p) { return p->ObjectID() == id; });
    if (it != FSessionNamedObjectList.end()) FSessionNamedObjectList.erase(it);
}
