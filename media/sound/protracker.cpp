/*
 * Plays four-channel modules. InitModulePlayer unpacks the pattern cells into storage placed right
 * after the player struct and points each sample into the caller's module buffer.
 * RenderModuleBlock then mixes stereo 16-bit output at twice the output rate. Every samplesPerTick
 * internal samples, Tick either reads a new row (ReadChannel per channel) or applies per-tick
 * effects (TickChannel), and MixSegment advances and sums the channels between ticks. The main
 * thread talks to the replay only through atomics: a pending jump that TakePending picks up at the
 * start of each block, and a watch word that Tick compares against every row it reads.
 */
#include "media/sound/protracker.h"

#include <cstring>
#include <new>

namespace {

// Periods of the 36 notes for each finetune; rows 8 to 15 are finetunes
// -8 to -1.
const int16_t kPeriods[16][36] = {
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
     302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
    {850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337, 318,
     300, 284, 268, 253, 239, 225, 213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113},
    {844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335, 316,
     298, 282, 266, 251, 237, 224, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112},
    {838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332, 314,
     296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111},
    {832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441, 416, 392, 370, 350, 330, 312,
     294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110},
    {826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328, 309,
     292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109},
    {820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325, 307,
     290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109},
    {814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323, 305,
     288, 272, 256, 242, 228, 216, 204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108},
    {907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339,
     320, 302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120},
    {900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337,
     318, 300, 284, 268, 253, 238, 225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119},
    {894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335,
     316, 298, 282, 266, 251, 237, 223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118},
    {887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332,
     314, 296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118},
    {881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467, 441, 416, 392, 370, 350, 330,
     312, 294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117},
    {875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328,
     309, 292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116},
    {868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325,
     307, 290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115},
    {862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323,
     305, 288, 272, 256, 242, 228, 216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114},
};

// Wave uses these 32 entries as the magnitude for both halves of a 64-step cycle and negates them
// for positions 32 to 63.
const uint8_t kSine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                           255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};
// Indexed by the funk speed nibble. Funk adds the entry to an accumulator and steps only when the
// low three bits come back to 0. Speed 15 adds 128 and steps on every call; speed 1 adds 5 (5, 10,
// 15, … 40) and steps on every eighth call.
const uint8_t kFunk[16] = {0, 5, 6, 7, 8, 10, 11, 13, 16, 19, 22, 26, 32, 43, 64, 128};

// These equal the last and first entries of the finetune-0 row; slides, portamento and vibrato
// clamp to them.
constexpr int32_t kMinPeriod = 113, kMaxPeriod = 856;
// One byte of sample data is 16384 units, so positions are converted back to byte indices with >>
// 14.
constexpr uint32_t kFix = 16384;
// One stored pattern is 64 rows of 4 cells of 4 bytes.
constexpr uint32_t kPatternBytes = 1024;
// Pattern data starts at this offset, and files shorter than it are refused.
constexpr uint32_t kHeaderBytes = 1084;

// Vibrato and tremolo use the literal flag bits 4 and 8 alongside these.
enum : uint32_t { kFirstTick = 1, kTonePorta = 2 };

int32_t ClampPeriod(int32_t p) { return p < kMinPeriod ? kMinPeriod : (p > kMaxPeriod ? kMaxPeriod : p); }
int32_t ClampVolume(int32_t v) { return v < 0 ? 0 : (v > 63 ? 63 : v); }

// Big-endian: bytes {0x01, 0x02} give 258.
uint32_t Be16(const unsigned char *p) { return uint32_t(p[0]) << 8 | p[1]; }

// The index of a period in the finetune-0 row (the nearest one for
// periods the table does not hold).
int NoteIndex(int32_t period) {
    // The scan is linear over all 36 entries, and only a strictly smaller difference replaces the
    // best, so a tie keeps the lower index. For example, period 400 is 4 away from 404 (index 13)
    // and 19 away from 381, so it gives 13.
    int best = 0;
    int32_t bestDiff = 1 << 30;
    for (int i = 0; i < 36; i++) {
        const int32_t d = kPeriods[0][i] > period ? kPeriods[0][i] - period : period - kPeriods[0][i];
        if (d < bestDiff) {
            bestDiff = d;
            best = i;
        }
    }
    return best;
}

// The note index a played period stands for in its finetune row.
int IndexInRow(int32_t period, int finetune) {
    // Arpeggio uses this instead of NoteIndex because c->period already comes from the channel's
    // finetune row.
    int best = 0;
    int32_t bestDiff = 1 << 30;
    for (int i = 0; i < 36; i++) {
        const int32_t d = kPeriods[finetune][i] > period ? kPeriods[finetune][i] - period : period - kPeriods[finetune][i];
        if (d < bestDiff) {
            bestDiff = d;
            best = i;
        }
    }
    return best;
}

void SetStep(const cxModulePlayer *m, cxModuleChannel *c) {
    // The step is the bytes advanced per internal sample, in 18.14 fixed point; a larger period
    // gives a smaller step.
    const int32_t p = c->outPeriod;
    if (p <= 0) {
        c->step = 0;
        return;
    }
    // The product is taken in 64 bits. For example, rate 88200 and period 428 give div 754,992, so
    // step = 1172874197 / 754992 = 1553 (about 0.095 bytes per internal sample). A period of 0 or
    // less, or a zero div, gives step 0, and the channel then does not move.
    const uint64_t div = uint64_t(m->internalRate) * uint64_t(p) / 50;
    c->step = div ? uint32_t(1172874197ull / div) : 0;
}

// The end of what plays before the channel loops or stops.
uint32_t PlayEnd(const cxModuleSample *s) { return s->loopLength > 2 * kFix ? s->loopEnd : s->length; }

// Any queued sample is dropped, because a started note replaces it. A missing sample, missing data
// or zero length switches the channel off.
void StartSample(cxModuleChannel *c, uint32_t offsetBytes) {
    const cxModuleSample *s = c->sample;
    c->queued = nullptr;
    if (!s || !s->data || s->length == 0) {
        c->on = 0;
        return;
    }
    // The offset is in bytes and is widened to 64 bits before scaling. For example, 9xx with param
    // 0x10 gives 4096 bytes, which is 67,108,864 units; against a 3000-byte sample that is past
    // the end, so the channel turns off.
    const uint64_t start = uint64_t(offsetBytes) * kFix;
    if (start >= s->length) {
        // An offset past the sample plays nothing.
        c->on = 0;
        return;
    }
    c->position = uint32_t(start);
    c->on = 1;
}

// The result lies in -256..255 for pos 0..63. The ramp runs 0 at pos 0 and 248 at pos 31, then
// -256 at pos 32 and -8 at pos 63. Wave 3 falls through to the table, and bit 4 only matters to
// TriggerNote.
int32_t Wave(uint8_t wave, uint8_t pos) {
    switch (wave & 3) {
    case 1: return pos >= 32 ? int32_t(pos) * 8 - 512 : int32_t(pos) * 8;
    case 2: return pos >= 32 ? -255 : 255;
    default: return pos >= 32 ? -int32_t(kSine[pos & 31]) : int32_t(kSine[pos & 31]);
    }
}

// The funk walk: inverts the looped part of the sample byte by byte.
void Funk(cxModuleChannel *c, bool writes) {
    // The high nibble of glissFunk is the funk speed set by EFy, and 0 disables the walk.
    const uint32_t speed = c->glissFunk >> 4;
    if (!speed || !c->sample) return;
    c->funkAccumulator += kFunk[speed];
    if (c->funkAccumulator & 7) return;
    c->funkAccumulator = 0;
    const cxModuleSample *s = c->sample;
    const uint32_t loopBytes = s->loopLength / kFix, startBytes = s->loopStart / kFix, bytes = s->length / kFix;
    // The offset wraps within the loop length; with no loop (0 loop bytes) it returns to 0 each
    // time.
    if (++c->funkOffset >= loopBytes) c->funkOffset = 0;
    // Without an output buffer only the offset moves, so rendering silently keeps the same walk
    // position. A loop starting at byte 0 is never written.
    if (!writes || startBytes == 0 || !s->data) return;
    const uint32_t at = startBytes + c->funkOffset;
    // The byte is inverted in place in the module buffer, because s->data points into it.
    if (at < bytes) s->data[at] = static_cast<int8_t>(~s->data[at]);
}

void TriggerNote(cxModulePlayer *m, cxModuleChannel *c, const cxModuleCell *cell) {
    // The cell's period is matched in the finetune-0 row and the note is taken from the channel's
    // finetune row. For example, 428 with finetune 1 plays 425 (index 12 of row 1).
    const int idx = NoteIndex(int32_t(cell->period));
    c->period = kPeriods[c->finetune & 15][idx];
    c->outPeriod = c->period;
    SetStep(m, c);
    uint32_t offset = 0;
    if (cell->effect == 9) {
        // 9xx with param 0 reuses the last offset.
        if (cell->param) c->lastOffset = uint32_t(cell->param) * 256;
        offset = c->lastOffset;
    }
    StartSample(c, offset);
    // Bit 4 of the wave control keeps the waveform position across notes.
    if (!(c->vibWave & 4)) c->vibPos = 0;
    if (!(c->tremWave & 4)) c->tremPos = 0;
}

void ReadChannel(cxModulePlayer *m, cxModuleChannel *c, const cxModuleCell *cell, bool writes) {
    // Per-row values start afresh.
    c->slide = 0;
    c->volumeSlide = 0;
    c->arpOn = 0;
    c->cutCounter = 0;
    c->retrigCounter = 0;
    c->delayCounter = 0;
    c->delayed = nullptr;
    // Assigning rather than OR-ing drops the previous row's portamento, vibrato and tremolo flags,
    // so those effects last only for rows that carry them.
    c->flags = kFirstTick;
    c->outPeriod = c->period;
    c->outVolume = c->volume;

    const uint32_t number = cell->sample;
    // A sample number always sets the volume. Without a note, it is queued only when it differs
    // from the playing one or the channel is off, and Wrap switches to it at the end of the
    // current sample.
    if (number >= 1 && number <= 31) {
        const cxModuleSample *s = &m->samples[number - 1];
        // A stored volume of 64 is capped to 63 here.
        c->volume = s->volume > 63 ? 63 : s->volume;
        c->outVolume = c->volume;
        if (cell->period) {
            c->sample = s;
            c->finetune = s->finetune;
        } else if (s != c->sample || !c->on) {
            c->queued = s;
        }
    }
    const uint8_t e = cell->effect, x = cell->x, y = cell->y;
    // E5y must be applied before the note lookup below so that the new finetune chooses the row.
    if (e == 0xE && x == 5 && cell->period) c->finetune = y;
    if (cell->period) {
        // Tone portamento sets only the target and does not retrigger the sample.
        if (e == 3 || e == 5) {
            c->portaTarget = kPeriods[c->finetune & 15][NoteIndex(int32_t(cell->period))];
        } else if (e == 0xE && x == 0xD && y) {
            // The counter is y + 1 because TickChannel also decrements on the row's first tick.
            // With EDy = 2 the counter runs 3, 2, 1, 0, and the note triggers on tick 2. A delay
            // of speed or more never plays, because the next row resets it.
            c->delayCounter = y + 1;
            c->delayed = cell;
        } else {
            TriggerNote(m, c, cell);
        }
    }
    switch (e) {
    case 0x0:
        // Effect 0 with param 0 is no effect.
        if (cell->param) {
            c->arpOn = 1;
            c->arpX = x;
            c->arpY = y;
        }
        break;
    // Sliding up lowers the period.
    case 0x1: c->slide = -int32_t(cell->param); break;
    case 0x2: c->slide = int32_t(cell->param); break;
    case 0x3:
        // Param 0 keeps the previous portamento speed; 4xy does the same for each nibble.
        if (cell->param) c->portaSpeed = cell->param;
        c->flags |= kTonePorta;
        break;
    case 0x4:
        if (x) c->vibSpeed = x;
        if (y) c->vibDepth = y;
        c->flags |= 4;
        break;
    case 0x5:
        c->flags |= kTonePorta;
        // When both nibbles are set, x wins.
        c->volumeSlide = x ? int32_t(x) : -int32_t(y);
        break;
    case 0x6:
        c->flags |= 4;
        c->volumeSlide = x ? int32_t(x) : -int32_t(y);
        break;
    case 0x7:
        if (x) c->tremSpeed = x;
        // Tremolo depth is doubled because TickChannel divides it by 256, where vibrato divides by
        // 128.
        if (y) c->tremDepth = uint8_t(2 * y);
        c->flags |= 8;
        break;
    case 0xA: c->volumeSlide = x ? int32_t(x) : -int32_t(y); break;
    case 0xB:
        m->jumpPosition = cell->param;
        // A jump without a break starts at row 0. A Dxx in a later channel of the same row
        // overrides that, because case 0xD assigns breakRow outright.
        if (m->breakRow < 0) m->breakRow = 0;
        break;
    case 0xC:
        c->volume = cell->param > 63 ? 63 : cell->param;
        c->outVolume = c->volume;
        break;
    case 0xD: {
        // The param is read as two decimal digits: D32 is row 32, and D64 gives 64, which falls
        // back to 0.
        const int r = x * 10 + y;
        m->breakRow = r < 64 ? r : 0;
        break;
    }
    case 0xE:
        switch (x) {
        case 1:
            // Fine slides act once, on the row. Even with y = 0 they refresh outPeriod and step.
            if (y) c->period = ClampPeriod(c->period - y);
            c->outPeriod = c->period;
            SetStep(m, c);
            break;
        case 2:
            if (y) c->period = ClampPeriod(c->period + y);
            c->outPeriod = c->period;
            SetStep(m, c);
            break;
        case 3: c->glissFunk = uint8_t((c->glissFunk & 0xF0) | y); break;
        case 4: c->vibWave = y; break;
        case 6:
            if (y == 0) {
                // E60 records the current row as the loop start.
                c->loopRow = int32_t(m->row.load(std::memory_order_relaxed));
            } else if (c->loopCount == 0) {
                c->loopCount = y;
                m->loopJumpRow = c->loopRow;
            } else if (--c->loopCount) {
                m->loopJumpRow = c->loopRow;
            }
            break;
        case 7: c->tremWave = y; break;
        case 9:
            if (y) {
                // Using y + 1 places the first retrigger on tick y. With y = 3 the sample restarts
                // on ticks 3 and 6.
                c->retrigCounter = y + 1;
                c->retrigReload = y;
            }
            break;
        case 0xA: c->volume = ClampVolume(c->volume + y); c->outVolume = c->volume; break;
        case 0xB: c->volume = ClampVolume(c->volume - y); c->outVolume = c->volume; break;
        // The cut lands on tick y of the row, by the same y + 1 counting as note delay.
        case 0xC: c->cutCounter = y + 1; break;
        case 0xE:
            // Only a pattern delay that is not running is set. Repeated rows call only
            // TickChannel, so the first channel with EEy in a row decides the delay.
            if (m->patternDelay == 0) m->patternDelay = y;
            break;
        case 0xF: c->glissFunk = uint8_t((c->glissFunk & 0x0F) | (y << 4)); break;
        default: break;
        }
        break;
    case 0xF:
        // F00 marks the song as ended without changing speed or tempo.
        if (cell->param == 0) m->songFlags |= CX_MOD_WRAPPED;
        else if (cell->param < 32) m->speed = cell->param;
        else {
            m->tempo = cell->param;
            // For example, rate 88200 and tempo 125 give 88200 * 60 / 3000 = 1764, which equals
            // the rate / 50 used at init.
            m->samplesPerTick = m->internalRate * 60 / (uint32_t(m->tempo) * 24);
        }
        break;
    default: break;
    }
    // Funk runs once per row per channel, after the row's E-commands have set the speed.
    Funk(c, writes);
}

void TickChannel(cxModulePlayer *m, cxModuleChannel *c, const cxModuleCell *cell) {
    // Slides, portamento and volume slides skip the row's first tick. Delay, arpeggio, vibrato,
    // tremolo, cut and retrigger run on every tick, including the first.
    const bool first = c->flags & kFirstTick;
    c->flags &= ~kFirstTick;
    // The local period feeds outPeriod, so arpeggio and vibrato never change c->period.
    int32_t period = c->period;
    if (c->delayCounter > 0 && --c->delayCounter == 0 && c->delayed) {
        TriggerNote(m, c, c->delayed);
        c->delayed = nullptr;
        period = c->period;
    }
    if (!first) {
        if (c->slide) period = c->period = ClampPeriod(c->period + c->slide);
        // A target of 0 means no portamento target has been set. For example, 428 toward 400 at
        // speed 8 moves through 420, 412 and 404, then stops at 400.
        if ((c->flags & kTonePorta) && c->portaTarget) {
            if (c->period < c->portaTarget) {
                c->period += c->portaSpeed;
                if (c->period > c->portaTarget) c->period = c->portaTarget;
            } else if (c->period > c->portaTarget) {
                c->period -= c->portaSpeed;
                if (c->period < c->portaTarget) c->period = c->portaTarget;
            }
            c->period = ClampPeriod(c->period);
            period = c->period;
        }
        if (c->volumeSlide) c->volume = ClampVolume(c->volume + c->volumeSlide);
    }
    if (c->arpOn) {
        // The ticksLeft of the row's first tick is speed - 1. With speed 6 that is 5, 4, 3, 2, 1,
        // 0, so r is 2, 1, 0, 2, 1, 0 and the ticks play note+y, note+x, note, and so on.
        const uint32_t r = m->ticksLeft % 3;
        const int add = r == 2 ? c->arpY : (r == 1 ? c->arpX : 0);
        int idx = IndexInRow(c->period, c->finetune & 15) + add;
        // The index is capped at 35, the last entry of the row.
        if (idx > 35) idx = 35;
        period = kPeriods[c->finetune & 15][idx];
    }
    if (c->flags & 4) {
        // The position advances before it is used, so the first tick already reads pos = speed.
        c->vibPos = uint8_t((c->vibPos + c->vibSpeed) & 63);
        // For example, depth 15 at wave 255 adds 15 * 255 / 128 = 29 to the period.
        period = ClampPeriod(c->period + int32_t(c->vibDepth) * Wave(c->vibWave, c->vibPos) / 128);
    }
    c->outPeriod = period;
    SetStep(m, c);
    int32_t volume = c->volume;
    if (c->flags & 8) {
        c->tremPos = uint8_t((c->tremPos + c->tremSpeed) & 63);
        // For example, tremolo depth 16 (y = 8) at wave 255 adds 15 to the volume.
        volume = ClampVolume(volume + int32_t(c->tremDepth) * Wave(c->tremWave, c->tremPos) / 256);
    }
    // A cut zeroes the stored volume too, so the channel stays silent after the row.
    if (c->cutCounter > 0 && --c->cutCounter == 0) c->volume = volume = 0;
    if (c->retrigCounter > 0 && --c->retrigCounter == 0) {
        c->retrigCounter = c->retrigReload;
        // A retrigger restarts at byte 0 rather than at the 9xx offset.
        StartSample(c, 0);
    }
    c->outVolume = volume;
    (void)cell;
}

const cxModuleCell *RowCells(cxModulePlayer *m) {
    const uint32_t pos = m->songPosition.load(std::memory_order_relaxed);
    // Init counts patterns as the largest entry among all 128 order entries plus one, so every
    // order entry indexes a stored pattern.
    const uint32_t pattern = m->order[pos < 128 ? pos : 0];
    // Cells lie in order of pattern, then row, then the four channels.
    return m->patterns + (size_t(pattern) * 64 + m->row.load(std::memory_order_relaxed)) * 4;
}

void AdvanceRow(cxModulePlayer *m) {
    uint32_t pos = m->songPosition.load(std::memory_order_relaxed);
    uint32_t row = m->row.load(std::memory_order_relaxed);
    // Jumps and breaks take priority over pattern loops, and pattern loops over normal advance. A
    // break alone goes to the next position.
    if (m->jumpPosition >= 0 || m->breakRow >= 0) {
        uint32_t next = m->jumpPosition >= 0 ? uint32_t(m->jumpPosition) : pos + 1;
        // A jump to the current or an earlier position counts as wrapping.
        if (m->jumpPosition >= 0 && uint32_t(m->jumpPosition) <= pos) m->songFlags |= CX_MOD_WRAPPED;
        // For example, at position 5 of a 6-position song, D10 gives next 6, which wraps to
        // position 0 at row 10.
        if (next >= m->songLength) {
            next = 0;
            m->songFlags |= CX_MOD_WRAPPED;
        }
        pos = next;
        row = m->breakRow >= 0 ? uint32_t(m->breakRow) : 0;
    } else if (m->loopJumpRow >= 0) {
        row = uint32_t(m->loopJumpRow);
    } else if (++row >= 64) {
        row = 0;
        if (++pos >= m->songLength) {
            pos = 0;
            m->songFlags |= CX_MOD_WRAPPED;
        }
    }
    // All requests last for one row only.
    m->jumpPosition = m->breakRow = m->loopJumpRow = -1;
    m->songPosition.store(pos, std::memory_order_relaxed);
    m->row.store(row, std::memory_order_relaxed);
}

void Tick(cxModulePlayer *m, bool writes) {
    // ticksLeft counts the ticks that remain in the current row.
    if (m->ticksLeft > 0) {
        m->ticksLeft--;
        const cxModuleCell *cells = RowCells(m);
        for (int i = 0; i < 4; i++) TickChannel(m, &m->channels[i], &cells[i]);
        return;
    }
    if (m->patternDelay > 0) {
        // The row again, without its notes.
        m->patternDelay--;
        // A pattern delay repeats the row y more times, running per-tick effects without reading
        // the notes again.
        m->ticksLeft = m->speed ? m->speed - 1u : 0u;
        const cxModuleCell *cells = RowCells(m);
        for (int i = 0; i < 4; i++) TickChannel(m, &m->channels[i], &cells[i]);
        return;
    }
    // started stops the first tick, and the first tick after TakePending, from advancing past the
    // row they should read.
    if (m->started) AdvanceRow(m);
    m->started = 1;
    // The acquire load pairs with the release store in WatchModulePosition.
    const uint32_t watch = m->watch.load(std::memory_order_acquire);
    if (watch & 0x80000000u) {
        const uint32_t at = (watch & 0x40000000u) ? m->songPosition.load(std::memory_order_relaxed)
                                                  : m->row.load(std::memory_order_relaxed);
        // Comparing with watchReached reports each watch once, even if the row is read again.
        if (at == (watch & 0xFFu) && m->watchReached.load(std::memory_order_relaxed) != watch) {
            m->watchReached.store(watch, std::memory_order_release);
            m->watchHit = 1;
        }
    }
    const cxModuleCell *cells = RowCells(m);
    // Every channel is read before ticksLeft is set, so an Fxx speed change already governs this
    // row.
    for (int i = 0; i < 4; i++) ReadChannel(m, &m->channels[i], &cells[i], writes);
    m->ticksLeft = m->speed ? m->speed - 1u : 0u;
    for (int i = 0; i < 4; i++) TickChannel(m, &m->channels[i], &cells[i]);
}

void TakePending(cxModulePlayer *m) {
    // The exchange consumes the request, so it applies once.
    const uint32_t p = m->pending.exchange(0, std::memory_order_acq_rel);
    if (!(p & 0x80000000u)) return;
    uint32_t pos = (p >> 8) & 0xFF;
    if (pos >= m->songLength) pos = 0;
    m->songPosition.store(pos, std::memory_order_relaxed);
    // The row is masked to 0..63; QueryModulePosition always sends row 0.
    m->row.store(p & 0x3F, std::memory_order_relaxed);
    m->started = 0;
    m->ticksLeft = 0;
    m->patternDelay = 0;
    m->jumpPosition = m->breakRow = m->loopJumpRow = -1;
    // Setting tickCounter to samplesPerTick makes the next internal sample start a tick, which
    // reads the new row.
    m->tickCounter = m->samplesPerTick;
}

// Moves a channel's position by one internal sample; false when it went off.
inline bool Wrap(cxModuleChannel *c) {
    // The position may already be past the end after MixSegment's last step, and this brings it
    // back into the loop or stops the channel.
    const cxModuleSample *s = c->sample;
    const uint32_t end = PlayEnd(s);
    if (c->position < end) return true;
    if (c->queued) {
        // The queued sample takes over at the loop point.
        const uint32_t over = c->position - end;
        c->sample = c->queued;
        c->queued = nullptr;
        s = c->sample;
        // A queued sample without a loop (2 bytes or less) stops the channel.
        if (!s->data || s->loopLength <= 2 * kFix) {
            c->on = 0;
            return false;
        }
        c->position = s->loopStart + over % s->loopLength;
        return true;
    }
    // The loop test matches PlayEnd. The subtraction repeats because one step may exceed the loop
    // length.
    if (s->loopLength <= 2 * kFix) {
        c->on = 0;
        return false;
    }
    while (c->position >= s->loopEnd) c->position -= s->loopLength;
    return true;
}

}  // namespace

// Called twice: first with a null m to get the size, then with a zeroed block of that size.
size_t InitModulePlayer(cxModulePlayer *m, unsigned char *module, uint32_t size, uint32_t outputRate) {
    if (!module || size < kHeaderBytes || outputRate == 0) return 0;
    uint32_t patterns = 0;
    for (int i = 0; i < 128; i++)
        if (module[952 + i] + 1u > patterns) patterns = module[952 + i] + 1u;
    // The header and all patterns must fit. Sample data may be cut short, but patterns may not.
    if (uint64_t(kHeaderBytes) + uint64_t(patterns) * kPatternBytes > size) return 0;
    const size_t bytes = sizeof(cxModulePlayer) + size_t(patterns) * 64 * 4 * sizeof(cxModuleCell);
    if (!m) return bytes;

    // The atomics are constructed with placement new after the memset, because a memset does not
    // construct them.
    memset(static_cast<void *>(m), 0, bytes);
    new (&m->songPosition) std::atomic<uint32_t>(0);
    new (&m->row) std::atomic<uint32_t>(0);
    new (&m->pending) std::atomic<uint32_t>(0);
    new (&m->watch) std::atomic<uint32_t>(0);
    new (&m->watchReached) std::atomic<uint32_t>(0);
    // The unpacked cells live in the same block, directly after the struct.
    m->patterns = reinterpret_cast<cxModuleCell *>(m + 1);
    m->file = module;
    m->fileSize = size;
    m->patternCount = uint16_t(patterns);
    // The mix runs at twice the output rate, and RenderModuleBlock averages each pair of internal
    // samples.
    m->internalRate = 2 * outputRate;
    m->masterVolume = 256;
    // In MixSegment, panning 255 sends a channel to the left sum only and panning 0 to the right
    // only, so channels 1 and 2 play left and channels 0 and 3 play right.
    m->channels[1].panning = m->channels[2].panning = 255;
    // title has 21 bytes and the block is zeroed, so the 20 copied bytes stay terminated.
    memcpy(m->title, module, 20);
    uint32_t length = module[950];
    // A song length of 0 becomes 1, and lengths above 128 become 128.
    m->songLength = uint16_t(length == 0 ? 1 : (length > 128 ? 128 : length));
    memcpy(m->order, module + 952, 128);

    for (uint32_t p = 0; p < patterns; p++) {
        const unsigned char *src = module + kHeaderBytes + size_t(p) * kPatternBytes;
        cxModuleCell *dst = m->patterns + size_t(p) * 256;
        for (int i = 0; i < 256; i++) {
            const unsigned char *b = src + i * 4;
            // For example, bytes 11 AC 3C 20 give period 0x1AC = 428, sample 0x10 + 3 = 19, effect
            // C and param 0x20.
            dst[i].period = uint32_t(b[0] & 0x0F) << 8 | b[1];
            dst[i].sample = (b[0] & 0xF0u) + (b[2] >> 4);
            dst[i].effect = b[2] & 0x0F;
            dst[i].param = b[3];
            dst[i].x = b[3] >> 4;
            dst[i].y = b[3] & 0x0F;
        }
    }

    size_t at = kHeaderBytes + size_t(patterns) * kPatternBytes;
    for (int i = 0; i < 31; i++) {
        // Sample headers are 30 bytes each, starting at offset 20.
        const unsigned char *h = module + 20 + i * 30;
        cxModuleSample *s = &m->samples[i];
        memcpy(s->name, h, 22);
        // Lengths and loop values are stored in 2-byte words.
        uint32_t len = Be16(h + 22) * 2;
        s->finetune = h[24] & 0x0F;
        s->volume = h[25] > 64 ? 64 : h[25];
        uint32_t loopStart = Be16(h + 26) * 2, loopLength = Be16(h + 28) * 2;
        // A sample that reaches past the end of the file is shortened.
        const size_t left = at < size ? size - at : 0;
        if (len > left) len = uint32_t(left);
        // Sample data points into the module buffer and is not copied, so the buffer must outlive
        // the player.
        s->data = len ? reinterpret_cast<int8_t *>(module + at) : nullptr;
        at += len;
        // A loop that starts past the data is dropped, and one that runs past the data is cut at
        // its end. A loop of 2 bytes or less counts as no loop.
        if (loopStart >= len) loopStart = loopLength = 0;
        if (loopStart + loopLength > len) loopLength = len - loopStart;
        // The largest stored length is 131,070 bytes, which scales to 2,147,450,880 and still fits
        // in 32 bits.
        s->length = len * kFix;
        s->loopStart = loopStart * kFix;
        s->loopLength = loopLength * kFix;
        s->loopEnd = s->loopStart + s->loopLength;
    }

    m->speed = 6;
    m->tempo = 125;
    // Tempo 125 gives the same value as the Fxx formula.
    m->samplesPerTick = m->internalRate / 50;
    m->tickCounter = m->samplesPerTick; // the first internal sample reads row 0
    m->jumpPosition = m->breakRow = m->loopJumpRow = -1;
    return 1;
}

namespace {

// Mixes n internal samples of every channel that is on into the sums (or,
// without sums, only moves the channels on).
void MixSegment(cxModulePlayer *m, int32_t *sumL, int32_t *sumR, uint32_t n) {
    for (int i = 0; i < 4; i++) {
        cxModuleChannel *c = &m->channels[i];
        // The weights reach at most 63 * 255 = 16065, so one channel adds at most 127 * 16065 >> 7
        // = 15939 to a sum.
        const int32_t vl = c->outVolume * c->panning, vr = c->outVolume * (255 - c->panning);
        uint32_t j = 0;
        while (c->on && j < n) {
            if (!Wrap(c)) break;
            // The samples before the position reaches the end of what plays.
            const uint32_t end = PlayEnd(c->sample), step = c->step;
            // k rounds up, so every index read stays below end. For example, 10000 units left at
            // step 1553 gives k = 7, and the last read is 9318 units ahead. A step of 0 consumes
            // the rest of the segment without moving.
            uint32_t k = step ? (end - c->position + step - 1) / step : n - j;
            if (k > n - j) k = n - j;
            // Without sums, only the position moves, so the replay keeps time.
            if (!sumL) {
                c->position += k * step;
                j += k;
                continue;
            }
            const int8_t *data = c->sample->data;
            uint32_t pos = c->position;
            // A channel panned to one side (the default) adds to that side only.
            if (vr == 0) {
                for (uint32_t t = 0; t < k; t++, j++, pos += step) sumL[j] += data[pos >> 14] * vl >> 7;
            } else if (vl == 0) {
                for (uint32_t t = 0; t < k; t++, j++, pos += step) sumR[j] += data[pos >> 14] * vr >> 7;
            } else {
                for (uint32_t t = 0; t < k; t++, j++, pos += step) {
                    const int32_t b = data[pos >> 14];
                    sumL[j] += b * vl >> 7;
                    sumR[j] += b * vr >> 7;
                }
            }
            c->position = pos;
        }
    }
}

}  // namespace

int RenderModuleBlock(cxModulePlayer *m, int16_t *out, uint32_t frames) {
    TakePending(m);
    m->watchHit = 0;
    const bool writes = out != nullptr;
    // Internal samples in chunks; the sums of one chunk on the stack.
    constexpr uint32_t kChunk = 2048;
    int32_t sumL[kChunk], sumR[kChunk];
    while (frames > 0) {
        // A chunk holds at most 1024 output frames, which is 2048 internal samples.
        const uint32_t chunkFrames = frames < kChunk / 2 ? frames : kChunk / 2;
        const uint32_t len = chunkFrames * 2;
        if (writes) {
            memset(sumL, 0, len * sizeof(int32_t));
            memset(sumR, 0, len * sizeof(int32_t));
        }
        // Between ticks nothing but the positions changes.
        for (uint32_t i = 0; i < len;) {
            uint32_t seg;
            // tickCounter counts the internal samples since the last tick. With samplesPerTick
            // 1764 and a 2048-sample chunk, a tick covers 1764 samples (counter 1763), and the
            // next tick covers the remaining 284 samples (counter 283).
            if (m->tickCounter + 1 >= m->samplesPerTick) {
                Tick(m, writes);
                seg = len - i < m->samplesPerTick ? len - i : m->samplesPerTick;
                m->tickCounter = seg - 1;
            } else {
                const uint32_t left = m->samplesPerTick - 1 - m->tickCounter;
                seg = len - i < left ? len - i : left;
                m->tickCounter += seg;
            }
            MixSegment(m, writes ? sumL + i : nullptr, writes ? sumR + i : nullptr, seg);
            i += seg;
        }
        if (writes) {
            for (uint32_t f = 0; f < chunkFrames; f++) {
                int32_t l = 0, r = 0;
                for (uint32_t h = 0; h < 2; h++) {
                    const int32_t a = sumL[2 * f + h], b = sumR[2 * f + h];
                    // Each internal sample is clamped to 16 bits before the pair is summed.
                    l += a < -32768 ? -32768 : (a > 32767 ? 32767 : a);
                    r += b < -32768 ? -32768 : (b > 32767 ? 32767 : b);
                }
                // The default master volume of 256 turns >> 9 into halving, which averages the
                // pair.
                out[2 * f] = int16_t(int32_t(m->masterVolume) * l >> 9);
                out[2 * f + 1] = int16_t(int32_t(m->masterVolume) * r >> 9);
            }
            out += 2 * chunkFrames;
        }
        frames -= chunkFrames;
    }
    // The result comes from watchHit, which Tick sets only during this block.
    return m->watchHit ? 1 : 0;
}

int QueryModulePosition(int playing, cxModulePlayer *m, int query, int value) {
    if (query == 0) {
        // Query 0 works even when nothing plays. Only the low 8 bits of value are kept, and the
        // row part is 0.
        if (m) m->pending.store(0x80000000u | (uint32_t(value & 0xFF) << 8), std::memory_order_release);
        return 0;
    }
    if (!playing || !m) return -1;
    if (query == 1) return int(m->row.load(std::memory_order_relaxed));
    if (query == 2) return int(m->songPosition.load(std::memory_order_relaxed));
    return -1;
}

namespace {

// The watch word for a query and value; 0 for none that a row can have.
uint32_t WatchWord(int query, int value) {
    // Rows range over 0..63 and positions over 0..127. Bit 30 tells a position from a row, and any
    // other query, including 0, gives 0, which Tick never matches because bit 31 is clear.
    if ((query != 1 && query != 2) || value < 0 || value > (query == 1 ? 63 : 127)) return 0;
    return 0x80000000u | (query == 2 ? 0x40000000u : 0u) | uint32_t(value);
}

}  // namespace

void WatchModulePosition(cxModulePlayer *m, int query, int value) {
    if (!m) return;
    const uint32_t word = WatchWord(query, value);
    // Setting the same watch again keeps a mark that has already been reached.
    if (m->watch.load(std::memory_order_relaxed) == word) return;
    // The mark is cleared before the new word is published with release, so the audio thread never
    // pairs an old mark with the new watch.
    m->watchReached.store(0, std::memory_order_relaxed);
    m->watch.store(word, std::memory_order_release);
}

int ModulePositionReached(const cxModulePlayer *m, int query, int value) {
    // Both the watch and the mark must equal the word. A query with no valid word, such as 0,
    // always gives 0.
    const uint32_t word = WatchWord(query, value);
    return m && word && m->watch.load(std::memory_order_relaxed) == word &&
                   m->watchReached.load(std::memory_order_acquire) == word
               ? 1
               : 0;
}
