// The sample format codes: from a layout, and the bytes of a frame.
#include "media/sound/sound_stream.h"

int GetSampleFormatCode(uint32_t bits, uint32_t channels, uint32_t flags) {
    const bool sign = flags & CX_SND_SIGNED;
    if (channels == 2) {
        if (bits == 8) return sign ? CX_SMP_STEREO8S : CX_SMP_STEREO8U;
        if (bits == 16) return CX_SMP_STEREO16;
        return CX_SMP_UNKNOWN;
    }
    if (bits == 8) return sign ? CX_SMP_MONO8S : CX_SMP_MONO8U;
    if (bits == 16) return CX_SMP_MONO16;
    return CX_SMP_UNKNOWN;
}

uint32_t GetBytesPerFrame(int code) {
    static const uint32_t bytes[] = {1, 2, 1, 2, 2, 4};
    return code >= 0 && code <= 5 ? bytes[code] : 0;
}
