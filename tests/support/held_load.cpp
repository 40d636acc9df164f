/*
 * Wraps loadPicture so that its row callback, at the first report of at least rows decoded rows,
 * blocks the decoding thread on shared State until release or a cancel. The test thread reads that
 * State through waitUntilHeld and rowsHeld. Every access to it goes under its mutex.
 */
#include "support/held_load.h"

#include <QtTest/QTest>
#include <chrono>

namespace quivel::testing {

HeldLoad::HeldLoad(int rows) : rows_(rows) {}

HeldLoad::~HeldLoad() {
    // Without this, a decoder still blocked would wait for a cancel after the test had ended.
    release();
}

PictureLoader HeldLoad::loader() {
    // Captures rows and a copy of the shared_ptr, not this, so the loader works on its own copy of
    // both.
    return [rows = rows_, state = state_](const QString& path, const std::atomic<bool>& cancel,
                                          const PictureRowsDecoded& told,
                                          const PictureCoarseRows& coarse) {
        bool done = false;
        return loadPicture(
            path, cancel,
            [&](const Picture& picture, int decoded) {
                told(picture, decoded);
                // Only the first qualifying report holds; done lets later reports pass straight
                // through.
                if (done || decoded < rows)
                    return;
                done = true;
                std::unique_lock lock(state->mutex);
                state->held = true;
                state->rowsHeld = decoded;
                // A cancel lets the decoder go: it then stops at its next check, as it would
                // unheld.
                while (!state->released && !cancel.load())
                    state->wake.wait_for(lock, std::chrono::milliseconds(5));
            },
            coarse);
    };
}

bool HeldLoad::waitUntilHeld(int timeoutMs) {
    return QTest::qWaitFor(
        [this] {
            const std::lock_guard lock(state_->mutex);
            return state_->held;
        },
        timeoutMs);
}

int HeldLoad::rowsHeld() const {
    const std::lock_guard lock(state_->mutex);
    return state_->rowsHeld;
}

void HeldLoad::release() {
    const std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->wake.notify_all();
}

} // namespace quivel::testing
