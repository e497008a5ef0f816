#include "video_engine/drawing.h"

#include "video_engine/frame_codec.h"
#include "video_engine/frame_scale.h"

namespace plx::engine {

intptr_t Drawing::open() {
    // Handles count up and are not reused, so a closed one stays unknown.
    const intptr_t handle = nextHandle_++;
    contexts_[handle] = {};
    return handle;
}

bool Drawing::begin(intptr_t handle, PlxSurface* surface, int displayWidth, int displayHeight, int bits) {
    auto it = contexts_.find(handle);
    if (it == contexts_.end() || !surface || !surface->show || bits != 24 || displayWidth < 1 ||
        displayHeight < 1 || displayWidth > kLargestSide || displayHeight > kLargestSide)
        return false;
    it->second = {surface, displayWidth, displayHeight};
    return true;
}

bool Drawing::realize(intptr_t handle, PlxSurface* surface, const uint8_t* frame) {
    auto it = contexts_.find(handle);
    if (it == contexts_.end() || !it->second.surface || it->second.surface != surface) return false;
    // With no frame yet the answer is still true: the context is prepared, only nothing is drawn.
    if (frame) drawOn(it->second, frame);
    return true;
}

void Drawing::drawPicture(const uint8_t* rgb, int width, int height) {
    for (const auto& [handle, context] : contexts_)
        if (context.surface) context.surface->show(context.surface->context, rgb, width, height, width * 3);
}

bool Drawing::realizePicture(intptr_t handle, PlxSurface* surface, const uint8_t* rgb, int width, int height) {
    auto it = contexts_.find(handle);
    if (it == contexts_.end() || !it->second.surface || it->second.surface != surface) return false;
    surface->show(surface->context, rgb, width, height, width * 3);
    return true;
}

bool Drawing::close(intptr_t handle) { return contexts_.erase(handle) > 0; }

void Drawing::draw(const uint8_t* frame) {
    for (const auto& [handle, context] : contexts_)
        if (context.surface) drawOn(context, frame);
}

void Drawing::detachSurfaces() {
    for (auto& [handle, context] : contexts_) context.surface = nullptr;
}

void Drawing::drawOn(const Context& context, const uint8_t* frame) {
    if (context.width == kFrameWidth && context.height == kFrameHeight) {
        showFrame(context.surface, frame);
        return;
    }
    // These pixels last only until the next scaled draw overwrites them.
    scaled_.resize(std::size_t(context.width) * std::size_t(context.height) * 3);
    scaleNearest({frame, kFrameWidth, kFrameHeight, std::size_t(kFrameWidth) * 3}, context.width, context.height,
                 scaled_.data());
    context.surface->show(context.surface->context, scaled_.data(), context.width, context.height, context.width * 3);
}

void showFrame(PlxSurface* surface, const uint8_t* frame) {
    if (surface && surface->show) surface->show(surface->context, frame, kFrameWidth, kFrameHeight, kFrameWidth * 3);
}

}  // namespace plx::engine
