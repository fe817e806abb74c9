// Whole samples in memory: loading a file, wrapping PCM a script made,
// copying and replacing.
#include <cstdlib>
#include <cstring>
#include <new>

#include "errors/errors.h"
#include "media/sound/sound_stream.h"
#include "platform/os_memory.h"

namespace {

// Every format field comes from the code alone. Only the three stereo codes give two channels, and
// CX_SMP_MONO16 and any code numbered above it give 16 bits. GetBytesPerFrame gives 0 for a code
// outside its table.
void SetFormat(cxSampleData *d, int code, uint32_t flags) {
    d->formatCode = code;
    d->channels = (code == CX_SMP_STEREO8U || code == CX_SMP_STEREO8S || code == CX_SMP_STEREO16) ? 2 : 1;
    d->bits = code >= CX_SMP_MONO16 ? 16 : 8;
    d->bytesPerFrame = GetBytesPerFrame(code);
    d->flags = flags;
}

// What a stream must be to load whole as a sample; *bytes the size of its
// frames in the layout decoding delivers.
int CheckSampleStream(const cxSoundStream *s, size_t *bytes) {
    *bytes = 0;
    // The checks run in this order, so a module stream reports ERR_STREAMASSAMPLE even when it is
    // also empty. *bytes stays 0 on every failure.
    if (!s->bytesPerFrame || !s->bits || s->type == CX_SST_MODULE) return ERR_STREAMASSAMPLE;
    if (s->formatCode < 0) return ERR_8OR16BITONLY;
    if (!s->dataLength || !s->length) return ERR_EMPTYOBJ;
    // The size uses the format code rather than the stream's own bytesPerFrame, because the buffer
    // holds decoded frames. A size that OsBlockBytes rejects is reported as ERR_MEM.
    if (!OsBlockBytes(s->length, GetBytesPerFrame(s->formatCode), bytes)) return ERR_MEM;
    return 0;
}

}  // namespace

int IsSampleFile(const char *name, const char *loaders, const char *adapters) {
    cxSoundStream *s = nullptr;
    // Gives 1 or 0 and never an error code. A file that fails to open and one that fails the
    // checks both read as 0, and an opened stream is always closed.
    if (OpenSoundFile(name, loaders, adapters, 0, 0, &s, nullptr)) return 0;
    size_t bytes = 0;
    const int ok = CheckSampleStream(s, &bytes) == 0;
    CloseSoundStream(s);
    return ok;
}

int LoadSampleData(const char *name, const char *loaders, const char *adapters, cxSampleData **out, uint32_t *bytes,
                   uint32_t *rate, int32_t *code, uintptr_t *loader) {
    *out = nullptr;
    cxSoundStream *s = nullptr;
    if (int err = OpenSoundFile(name, loaders, adapters, 0, 0, &s, loader)) return err;
    // Closes the stream on every return, success included, since the frames are decoded into the
    // record's own buffer.
    struct Closer {
        cxSoundStream *s;
        ~Closer() { CloseSoundStream(s); }
    } closer{s};
    // The frames the stream says it has, in the layout it delivers.
    size_t want = 0;
    if (int err = CheckSampleStream(s, &want)) return err;
    auto *d = static_cast<cxSampleData *>(calloc(1, sizeof(cxSampleData)));
    if (!d) return ERR_MEM;
    SetFormat(d, s->formatCode, s->flags);
    d->rate = s->rate;
    d->buffer = static_cast<unsigned char *>(malloc(want));
    if (!d->buffer) {
        free(d);
        return ERR_MEM;
    }
    // Decoding may give fewer frames than s->length. frames keeps the count actually decoded,
    // while the buffer stays sized for the full length.
    d->frames = DecodeSoundStream(s, d->buffer, s->length, nullptr);
    if (d->frames == 0) {
        FreeSampleData(d);
        return ERR_EMPTYOBJ;
    }
    *out = d;
    // Reported from the decoded count: 1000 frames at 4 bytes a frame give 4000.
    if (bytes) *bytes = d->frames * d->bytesPerFrame;
    if (rate) *rate = d->rate;
    if (code) *code = d->formatCode;
    return 0;
}

int WrapSampleData(void *data, uint32_t frames, uint32_t rate, int code, cxSampleData **out, int32_t *outCode) {
    *out = nullptr;
    auto *d = static_cast<cxSampleData *>(calloc(1, sizeof(cxSampleData)));
    // Ownership of data passes in here, so data is freed when the record cannot be allocated.
    if (!d) {
        free(data);
        return ERR_MEM;
    }
    d->buffer = static_cast<unsigned char *>(data);
    d->frames = frames;
    d->rate = rate;
    if (code == CX_SMP_MONO8S || code == CX_SMP_STEREO8S) {
        const size_t n = size_t(frames) * (code == CX_SMP_STEREO8S ? 2 : 1);
        // Turns signed 8-bit bytes into unsigned in place, wrapping modulo 256: -128 becomes 0, 0
        // becomes 128 and 127 becomes 255.
        for (size_t i = 0; i < n; i++) d->buffer[i] = static_cast<unsigned char>(d->buffer[i] + 128);
        code = code == CX_SMP_STEREO8S ? CX_SMP_STEREO8U : CX_SMP_MONO8U;
        SetFormat(d, code, 0);
    } else {
        SetFormat(d, code, CX_SND_SIGNED);
    }
    *out = d;
    if (outCode) *outCode = code;
    return 0;
}

int CopySampleData(const cxSampleData *record, cxSampleData **out) {
    *out = nullptr;
    auto *d = static_cast<cxSampleData *>(malloc(sizeof(cxSampleData)));
    if (!d) return ERR_MEM;
    *d = *record;
    const size_t bytes = size_t(record->frames) * record->bytesPerFrame;
    d->buffer = bytes ? static_cast<unsigned char *>(malloc(bytes)) : nullptr;
    if (bytes && !d->buffer) {
        free(d);
        return ERR_MEM;
    }
    if (bytes) memcpy(d->buffer, record->buffer, bytes);
    *out = d;
    return 0;
}

void FreeSampleData(cxSampleData *record) {
    if (!record) return;
    free(record->buffer);
    free(record);
}

// Takes ownership of data and frees the old buffer. rate is not touched, so a caller that changes
// it sets it afterwards.
void ReplaceSampleData(cxSampleData *record, void *data, uint32_t frames, int code, uint32_t flags) {
    free(record->buffer);
    record->buffer = static_cast<unsigned char *>(data);
    record->frames = frames;
    SetFormat(record, code, flags);
}
