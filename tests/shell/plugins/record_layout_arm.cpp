// Compiled (not run) for 32-bit ARM by the cross compiler: the plug-in
// record and the API table keep the byte offsets that plug-ins built for
// the player's target rely on.
#include <cstddef>

#include "include/calyxtone/cxplugin.h"

// Every offset below assumes 4-byte pointers, so this check stops the build on any other target
// rather than testing a layout that cannot match.
static_assert(sizeof(void *) == 4, "a 32-bit target");

// The runtime table's time slots take the platform's 32-bit time_t, also
// where the includer is compiled for a 64-bit one (as the player is).
static_assert(sizeof(cxPluginTime) == 4, "the time slots' time_t");
// At 8 bytes, the struct holds the 4-byte seconds checked above plus 4 more bytes.
static_assert(sizeof(cxPluginTimeval) == 8, "the time slots' struct timeval");

// Each use expands to one static_assert whose message is the field's name, so a failing build
// names the field that moved.
#define AT(field, offset) static_assert(offsetof(cxPlugin, field) == (offset), #field)
AT(capabilities, 0);
AT(version, 4);
AT(revision, 8);
AT(apiVersion, 12);
AT(apiRevision, 16);
AT(name, 20);
AT(moduleName, 24);
AT(author, 28);
AT(description, 32);
AT(copyright, 36);
AT(url, 40);
AT(date, 44);
AT(helpReference, 48);
// The room between two offsets is the field before it plus any padding: helpReference at 48 takes
// 8 bytes before callingConvention at 56.
AT(callingConvention, 56);
AT(tag, 64);
AT(pixelFormat, 68);
AT(drawFlags, 80);
AT(displayFlags, 96);
AT(requesterFlags, 100);
AT(timerFlags, 104);
// extensions at 140 spans 140 bytes up to InitPlugin at 280.
AT(extensions, 140);
AT(InitPlugin, 280);
AT(ClosePlugin, 284);
AT(IsImage, 288);
AT(OpenAnim, 308);
AT(OpenStream, 328);
AT(GetPathExtents, 348);
AT(OpenVideo, 380);
AT(GetBaseTable, 424);
AT(PushUpvalues, 456);
AT(GetScript, 460);
AT(RegisterImageSaver, 468);
AT(imageFormats, 476);
AT(animFormats, 480);
AT(RegisterAnimSaver, 484);
AT(RegisterSampleSaver, 500);
AT(sampleFormats, 508);
AT(RequirePlugin, 512);
AT(HandleEvents, 516);
// 516 + 29 * 4 = 632: AdapterMainLoop lies 116 bytes past HandleEvents.
AT(AdapterMainLoop, 516 + 29 * 4);
AT(GetBitMapAttr, 688);
AT(RegisterTimer, 692);
AT(SystemRequest, 700);
AT(FOpen, 732);
AT(Stat, 772);
AT(OpenDir, 776);
AT(RewindDir, 788);
AT(OpenAudio, 792);
AT(GetExtensions, 812);
AT(OpenConnection, 816);
AT(SendData, 832);
#undef AT
// 836 = 832 + 4: SendData is the last member, with no tail padding after it.
static_assert(sizeof(cxPlugin) == 836, "the record is 836 bytes");

static_assert(offsetof(cxPluginApi, version) == 0);
static_assert(offsetof(cxPluginApi, revision) == 4);
static_assert(offsetof(cxPluginApi, runtime) == 8);
// 8 + 8 * 4 = 40 and 8 + 15 * 4 = 68: the members from runtime to vm take 32 bytes, and those from
// vm to locale take 28.
static_assert(offsetof(cxPluginApi, vm) == 8 + 8 * 4);
static_assert(offsetof(cxPluginApi, locale) == 8 + 15 * 4);
// 60 slots of 4 bytes, or 240 bytes.
static_assert(sizeof(cxApiRuntime) == 60 * 4);
// The menu selection sits with the event services and the plug-in hooks
// with the requester and display hooks; the timer adapter's firing slot
// comes last.
static_assert(offsetof(cxApiSystem, PostMenuSelection) == 21 * 4);
// Indexes count 4-byte slots: PostMenuSelection is at byte 84 and AddPluginHook at byte 128.
static_assert(offsetof(cxApiSystem, AddPluginHook) == 32 * 4);
static_assert(offsetof(cxApiSystem, IsPluginStartupPhase) == 56 * 4);
static_assert(offsetof(cxApiSystem, FireAdapterTimer) == 57 * 4);
// FireAdapterTimer at 228 plus its 4 bytes reaches the size of 232, so it is the final slot.
static_assert(sizeof(cxApiSystem) == 58 * 4);
static_assert(sizeof(cxApiFiles) == 36 * 4);
static_assert(sizeof(cxApiRequesters) == 4 * 4);
static_assert(offsetof(cxApiFonts, CloseFont) == 1 * 4 && sizeof(cxApiFonts) == 2 * 4);
// count at 8 leaves 8 bytes to the end of the 16-byte record.
static_assert(sizeof(cxPluginFileRequest) == 16 && offsetof(cxPluginFileRequest, count) == 8);
static_assert(sizeof(cxApiGraphics) == 36 * 4);
static_assert(sizeof(cxApiFreeType) == 38 * 4);
static_assert(offsetof(cxApiFreeType, FT_MulFix) == 21 * 4);
static_assert(sizeof(cxApiVM) == 78 * 4);
static_assert(offsetof(cxApiVM, luaG_runerror) == 44 * 4);
static_assert(sizeof(cxApiBuiltinFonts) == 6 * 4);
static_assert(sizeof(cxApiZlib) == 13 * 4);
static_assert(sizeof(cxApiJpeg) == 25 * 4);
static_assert(sizeof(cxApiUnicode) == 21 * 4);
static_assert(sizeof(cxTagItem) == 8);
static_assert(sizeof(cxSaverFormat) == 12);
// sizeLow and sizeHigh take 4 bytes each before accessTime at 16.
static_assert(offsetof(cxPluginStat, flags) == 4 && offsetof(cxPluginStat, sizeLow) == 8 &&
              offsetof(cxPluginStat, sizeHigh) == 12 && offsetof(cxPluginStat, accessTime) == 16);
// name at 40 leaves 8 bytes before the 48-byte record ends.
static_assert(offsetof(cxPluginDirEntry, name) == 40 && sizeof(cxPluginDirEntry) == 48);
static_assert(sizeof(cxPluginListenerFrame) == 56 && offsetof(cxPluginListenerFrame, kind) == 4 &&
              offsetof(cxPluginListenerFrame, videoMask) == 24 && offsetof(cxPluginListenerFrame, srcX) == 32 &&
              offsetof(cxPluginListenerFrame, rectHeight) == 52);
static_assert(sizeof(cxEventTypeHooks) == 12 && offsetof(cxEventTypeHooks, free) == 8);
static_assert(sizeof(cxPluginIconImage) == 20 && offsetof(cxPluginIconImage, pixels) == 4 &&
              offsetof(cxPluginIconImage, flags) == 16);
static_assert(sizeof(cxAnimInfo) == 32 && offsetof(cxAnimInfo, frames) == 12 && offsetof(cxAnimInfo, adapters) == 24 &&
              offsetof(cxAnimInfo, transparency) == 28);
static_assert(sizeof(cxAnimFrameRequest) == 32 && offsetof(cxAnimFrameRequest, hasTransparency) == 8);
static_assert(sizeof(cxAnimFrame) == 32 && offsetof(cxAnimFrame, colours) == 12 && offsetof(cxAnimFrame, delay) == 20 &&
              offsetof(cxAnimFrame, format) == 28);
static_assert(sizeof(cxSoundFormat) == 36 && offsetof(cxSoundFormat, flags) == 16 &&
              offsetof(cxSoundFormat, adapters) == 28 && offsetof(cxSoundFormat, bitRate) == 32);
static_assert(sizeof(cxStreamRequest) == 16 && offsetof(cxStreamRequest, ended) == 12);
static_assert(sizeof(cxSampleRequest) == 32 && offsetof(cxSampleRequest, pitch) == 20 &&
              offsetof(cxSampleRequest, format) == 28);
// panning at 140 fills the last 4 of the 144 bytes.
static_assert(sizeof(cxAudioChannel) == 144 && offsetof(cxAudioChannel, kind) == 12 &&
              offsetof(cxAudioChannel, id) == 20 && offsetof(cxAudioChannel, startTime) == 64 &&
              offsetof(cxAudioChannel, music) == 84 && offsetof(cxAudioChannel, endTime) == 96 &&
              offsetof(cxAudioChannel, Fill) == 124 && offsetof(cxAudioChannel, panning) == 140);
static_assert(sizeof(cxVideoFormat) == 64 && offsetof(cxVideoFormat, flags) == 32 &&
              offsetof(cxVideoFormat, frameDuration) == 40 && offsetof(cxVideoFormat, streamSize) == 48 &&
              offsetof(cxVideoFormat, adapters) == 56);
// pts at 24 runs to the 32-byte end, so it takes 8 bytes.
static_assert(sizeof(cxVideoPacket) == 32 && offsetof(cxVideoPacket, type) == 8 && offsetof(cxVideoPacket, pts) == 24);
// buffer at 64 and size at 68 fill the last 8 of the 72 bytes.
static_assert(sizeof(cxVideoFrame) == 72 && offsetof(cxVideoFrame, pts) == 32 &&
              offsetof(cxVideoFrame, bytePosition) == 48 && offsetof(cxVideoFrame, buffer) == 64 &&
              offsetof(cxVideoFrame, size) == 68);
