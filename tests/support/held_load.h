#pragma once
// Holds a real load at a real point of its decoding: the decoder stops at its first report of at
// least `rows` decoded rows until the test releases it (or the load is cancelled), so that a test
// can look at and act on the window while the picture is half loaded.

#include "picture/picture_load.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace quivel::testing {

class HeldLoad {
  public:
    explicit HeldLoad(int rows);
    ~HeldLoad(); // releases a decoder still held
    HeldLoad(const HeldLoad&) = delete;
    HeldLoad& operator=(const HeldLoad&) = delete;

    // loadPicture, held as described; hand it to the main window's pictureLoader.
    PictureLoader loader();
    // Lets events run until the decoder is held; false after timeoutMs.
    bool waitUntilHeld(int timeoutMs = 30000);
    // How many rows were decoded where the decoder stopped.
    int rowsHeld() const;
    // The decoder goes on to the end of the file.
    void release();

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        bool held = false;
        bool released = false;
        int rowsHeld = 0;
    };
    int rows_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace quivel::testing
