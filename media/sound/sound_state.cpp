// The sound library's shared state and the audio gate: whether sound is
// off, and the engine opened on first use.
#include "errors/errors.h"
#include "media/sound/audio_engine.h"
#include "media/sound/sound_internal.h"

namespace {

cxSoundState g_stateRecord;
cxSoundState *const g_state = &g_stateRecord;

}  // namespace

cxSoundState &SoundState() { return *g_state; }

bool SoundOff() { return g_state->noSound || g_state->audioFailed; }

int EnsureAudio(lua_State *L) {
    cxSoundState &st = *g_state;
    if (st.audioOpen) return 0;
    // Sound switched off is a quiet failure: no output, as without a device.
    if (st.noSound) return -1;
    const int err = OpenAudioEngine(L, st.device.c_str());
    if (!err) {
        st.audioOpen = true;
        st.audioFailed = false;
        return 0;
    }
    st.audioFailed = true;
    return st.forceSound ? err : -1;
}
