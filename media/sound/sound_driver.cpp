// The one place that decides between the audio adapter plug-in and the
// built-in ALSA driver.
#include "media/sound/sound_driver.h"

#include "engine/plugins/plugin_registry.h"

const cxSoundDriver *ChooseSoundDriver(void) {
    return GetAudioAdapter(nullptr, nullptr) ? &kAdapterSoundDriver : &kAlsaSoundDriver;
}
