#include "core/DataModuleLink.h"

DataModuleLink::~DataModuleLink() = default;
