// The media layer's installer: anims, sound and videos, each its own
// members.
#include "media/media_hooks.h"

#include "media/anim/anim_library.h"
#include "media/sound/sound_library.h"
#include "media/video/video_library.h"

extern "C" void InstallMediaHooks(void) {
    InstallAnimHooks();
    InstallSoundHooks();
    InstallVideoHooks();
}

extern "C" void RemoveMediaHooks(void) {
    RemoveVideoHooks();
    RemoveSoundHooks();
    RemoveAnimHooks();
}
