// Waiting for the player's thread to end.
#include "kestrune.h"
#include "terminal.h"

namespace cli {

void waitForPlayer(Wake &news, const std::atomic<bool> &songEnded) {
    while (kestrunePlaying() != 0) news.waitMs(songEnded.load(std::memory_order_acquire) ? 1 : 20);
}

}  // namespace cli
