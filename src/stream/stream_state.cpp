// The end of a player's stream part: what lives as long as the player.
#include "stream/stream_state.h"

#include "stream/archive_internal.h"
#include "stream/file_search.h"

StreamState::~StreamState() {
    freeSearchPath(searchPath);
    freeArchiveList(archives);
}
