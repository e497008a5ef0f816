/*
 * Reads and sets the engine's colour mode through one call, whose argument either queries it or
 * sets it.
 */
#include "media/video_quality.h"

namespace plx {

bool blackAndWhite(const EngineFunctions& engine) {
    return engine.PLXVideoQuality(PLX_QUALITY_ASK) == PLX_QUALITY_BLACK_WHITE;
}

void setBlackAndWhite(const EngineFunctions& engine, bool on) {
    engine.PLXVideoQuality(on ? PLX_QUALITY_BLACK_WHITE : PLX_QUALITY_COLOR);
}

}  // namespace plx
