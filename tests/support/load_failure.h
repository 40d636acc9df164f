#pragma once
// What the user would read when a picture does not open.

#include "core/runtime.h"
#include "picture/picture.h"

#include <QString>
#include <atomic>

namespace quivel {

// The French message of the failed load, or an empty text when the picture loaded.
inline QString loadFailure(const QString& path) {
    const std::atomic<bool> cancel{false};
    try {
        loadPicture(path, cancel);
    } catch (const RuntimeError& error) {
        return error.message();
    }
    return QString();
}

} // namespace quivel
