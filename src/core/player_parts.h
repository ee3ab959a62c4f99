// One player's state, reached layer by layer. Every part of a run (settings,
// instruments, the song, the engine, the output, the stream caches) lives in
// a player object that the top layer owns; each layer defines its own part
// and reaches it through the part's accessor, which reads the calling
// thread's player. A thread works for one player at a time: a PlayerBinding
// makes a player the thread's own until the binding ends. A thread with no
// binding works for the default player, the one the exported functions drive.
#pragma once

struct CoreState;
struct StreamState;
struct TextCodeState;
struct OutputState;
struct InstrumentState;
struct InputState;
struct WrdState;
struct EngineParts;
struct ModuleState;
struct HostState;

struct PlayerSettings;

// The layers' parts of one player. The player that owns them fills this in.
struct PlayerParts {
    CoreState *core = nullptr;
    PlayerSettings *settings = nullptr;  // the core part's settings, read everywhere
    StreamState *stream = nullptr;
    TextCodeState *textcode = nullptr;
    OutputState *output = nullptr;
    InstrumentState *instruments = nullptr;
    InputState *input = nullptr;
    WrdState *wrd = nullptr;
    EngineParts *engine = nullptr;
    ModuleState *modules = nullptr;
    HostState *host = nullptr;
};

// The binding is a plain pointer per thread with no initialiser to run, so
// reading it is one load (no wrapper call); in the ELF builds it sits in the
// library's static thread block.
#if defined(__ELF__)
#define KESTRUNE_THREAD_POINTER __thread __attribute__((tls_model("initial-exec")))
#else
#define KESTRUNE_THREAD_POINTER __thread
#endif

namespace player_binding {
extern KESTRUNE_THREAD_POINTER PlayerParts *tBound;
extern PlayerParts *gDefault;
}  // namespace player_binding

// The calling thread's player.
inline PlayerParts &currentPlayer() {
    PlayerParts *p = player_binding::tBound;
    return p ? *p : *player_binding::gDefault;
}

// The calling thread's player, or null before the default player is made.
inline PlayerParts *currentPlayerOrNull() {
    PlayerParts *p = player_binding::tBound;
    return p ? p : player_binding::gDefault;
}

// Sets the player that unbound threads work for (start-up, once).
void setDefaultPlayer(PlayerParts *parts);

// Makes `parts` the calling thread's player for the binding's lifetime; the
// previous binding comes back when it ends.
class PlayerBinding {
public:
    explicit PlayerBinding(PlayerParts &parts) : previous_(player_binding::tBound) { player_binding::tBound = &parts; }
    ~PlayerBinding() { player_binding::tBound = previous_; }
    PlayerBinding(const PlayerBinding &) = delete;
    PlayerBinding &operator=(const PlayerBinding &) = delete;

private:
    PlayerParts *previous_;
};
