// Drawing contexts: which surface shows the received video, and at what size.
#pragma once

#include "video_engine/plx_surface.h"

#include <cstdint>
#include <map>
#include <vector>

namespace plx::engine {

class Drawing {
public:
    static constexpr int kLargestSide = 2048;  // bounds a display size taken from a caller

    intptr_t open();
    // Prepares `surface` to show frames at the display size; false for a handle that is
    // not open, no surface, a size out of bounds or a depth other than 24 bits.
    bool begin(intptr_t handle, PlxSurface* surface, int displayWidth, int displayHeight, int bits);
    // Shows the given frame (if any) again on a prepared context (after a size change).
    bool realize(intptr_t handle, PlxSurface* surface, const uint8_t* frame);
    bool close(intptr_t handle);
    // Draws a 160 x 120 frame on every prepared context.
    void draw(const uint8_t* frame);
    // Shows an RGB24 picture of any size (the larger picture) on every prepared context;
    // the surface fits it to its display size.
    void drawPicture(const uint8_t* rgb, int width, int height);
    bool realizePicture(intptr_t handle, PlxSurface* surface, const uint8_t* rgb, int width, int height);
    // Forgets every surface (the program's windows go away); handles stay valid.
    void detachSurfaces();

private:
    struct Context {
        PlxSurface* surface = nullptr;
        int width = 0, height = 0;
    };
    void drawOn(const Context& context, const uint8_t* frame);

    std::map<intptr_t, Context> contexts_;
    intptr_t nextHandle_ = 0x100;
    std::vector<uint8_t> scaled_;
};

// Shows a 160 x 120 frame on a surface at that size (the preview).
void showFrame(PlxSurface* surface, const uint8_t* frame);

}  // namespace plx::engine
