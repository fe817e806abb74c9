/*
 * Maps the script's brush-editing command names to their C handlers so they can be registered with
 * the Lua state. The list also holds the brush, mask and alpha-channel selection commands and the
 * double-buffer commands. GetBrushEditingCommands hands out the table.
 */
#include "images/editing/brush_commands.h"

#include "display/double_buffer.h"
#include "images/output/output_redirect.h"

namespace {

// The table ends with a null pair, which marks where it stops for whatever walks it, so any new
// command needs its row above that pair.
const luaL_reg kCommands[] = {
    {"ScaleBrush", CmdScaleBrush},
    {"RotateBrush", CmdRotateBrush},
    {"TransformBrush", CmdTransformBrush},
    {"FlipBrush", CmdFlipBrush},
    {"CropBrush", CmdCropBrush},
    {"TrimBrush", CmdTrimBrush},
    {"RasterizeBrush", CmdRasterizeBrush},
    {"SetBrushTransparency", CmdSetBrushTransparency},
    {"ChangeBrushTransparency", CmdChangeBrushTransparency},
    {"DeleteMask", CmdDeleteMask},
    {"DeleteAlphaChannel", CmdDeleteAlphaChannel},
    {"InvertMask", CmdInvertMask},
    {"InvertAlphaChannel", CmdInvertAlphaChannel},
    {"ReduceAlphaChannel", CmdReduceAlphaChannel},
    {"SetAlphaIntensity", CmdSetAlphaIntensity},
    {"SetMaskMode", CmdSetMaskMode},
    {"ReplaceColors", CmdReplaceColors},
    {"TintBrush", CmdTintBrush},
    {"InvertBrush", CmdInvertBrush},
    {"BrushToGray", CmdBrushToGray},
    {"BrushToMonochrome", CmdBrushToMonochrome},
    {"MixBrush", CmdMixBrush},
    {"QuantizeBrush", CmdQuantizeBrush},
    {"BlurBrush", CmdBlurBrush},
    {"SharpenBrush", CmdSharpenBrush},
    {"EdgeBrush", CmdEdgeBrush},
    {"EmbossBrush", CmdEmbossBrush},
    {"CharcoalBrush", CmdCharcoalBrush},
    {"OilPaintBrush", CmdOilPaintBrush},
    {"SolarizeBrush", CmdSolarizeBrush},
    {"SepiaToneBrush", CmdSepiaToneBrush},
    {"GammaBrush", CmdGammaBrush},
    {"ContrastBrush", CmdContrastBrush},
    {"ModulateBrush", CmdModulateBrush},
    {"SwirlBrush", CmdSwirlBrush},
    {"PixelateBrush", CmdPixelateBrush},
    {"WaterRippleBrush", CmdWaterRippleBrush},
    {"BarrelDistortBrush", CmdBarrelDistortBrush},
    {"PolarDistortBrush", CmdPolarDistortBrush},
    {"ArcDistortBrush", CmdArcDistortBrush},
    {"PerspectiveDistortBrush", CmdPerspectiveDistortBrush},
    {"ReadBrushPixel", CmdReadBrushPixel},
    {"WriteBrushPixel", CmdWriteBrushPixel},
    {"IsBrushEmpty", CmdIsBrushEmpty},
    {"BrushToRGBArray", CmdBrushToRGBArray},
    {"FloodFill", CmdFloodFill},
    {"SaveBrush", CmdSaveBrush},
    {"CreateGradientBrush", CmdCreateGradientBrush},
    {"CreateTexturedBrush", CmdCreateTexturedBrush},
    {"SelectBrush", CmdSelectBrush},
    {"SelectMask", CmdSelectMask},
    {"SelectAlphaChannel", CmdSelectAlphaChannel},
    {"BeginDoubleBuffer", CmdBeginDoubleBuffer},
    {"Flip", CmdFlip},
    {"EndDoubleBuffer", CmdEndDoubleBuffer},
    {nullptr, nullptr},
};

}  // namespace

// Returns the static table itself, so the pointer stays valid for as long as the program runs.
extern "C" const luaL_reg *GetBrushEditingCommands(void) { return kCommands; }
