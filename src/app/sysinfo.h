#pragma once
// The About window's system-information button: find the tool through the registry and start it.

#include "app/registry.h"
#include "core/runtime.h"

#include <QString>

namespace quivel {

// Reads one value of a key under KeyRoot into KeyVal. True when the value was read; a missing key
// or value (or one over 1024 bytes) gives false and an empty KeyVal. A zero-length value raises
// RuntimeError, which is left to the caller.
VbBoolean GetKeyValue(registry::Registry& reg, registry::HKEY KeyRoot, const QString& KeyName,
                      const QString& SubKeyRef, QString& KeyVal);

// Starts the system-information tool the registry names; any failure on the way ends in one
// message box and nothing else.
void StartSysInfo(registry::Registry& reg);

} // namespace quivel
