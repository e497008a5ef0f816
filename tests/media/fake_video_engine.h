// A scripted engine for the video and rates modules: the binding's function pointers
// point at functions that read and record the state of the one current FakeVideoEngine.
#pragma once

#include "call/call_services.h"
#include "core/engine_binding.h"
#include "support/fakes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace plx::test {

struct FakeVideoEngine {
    // Script
    std::int32_t frameNumber = 0;
    std::int32_t frameSize = PLX_FRAME_BYTES;  // what PLXGetFrame reports
    std::uint8_t frameFill = 1;                // every byte of the delivered frame
    bool encodeFull = true, encodeDelta = true;
    std::int32_t encodedSize = 100;
    bool cameraGone = false;  // grabs answer PLX_CAMERA_MISSING
    std::int32_t grabAnswer = 1;  // what a grab answers while the camera is there
    // Record
    int grabs = 0, getFrames = 0;
    std::vector<std::int16_t> thresholds;          // one per PLXDeltaFrame
    std::vector<std::uint8_t> deltaReferenceFirst;  // first reference byte of each PLXDeltaFrame

    EngineFunctions fn;

    FakeVideoEngine() : fn(EngineBinding().fn()) {
        current() = this;
        fn.PLXGrabFrameNoStop = [](intptr_t) -> int32_t {
            FakeVideoEngine* e = current();
            ++e->grabs;
            return e->cameraGone ? PLX_CAMERA_MISSING : e->grabAnswer;
        };
        fn.PLXGetFrameNum = []() -> int32_t { return current()->frameNumber; };
        fn.PLXGetFrame = [](int16_t, uint8_t* frame, int32_t size) -> int32_t {
            FakeVideoEngine* e = current();
            ++e->getFrames;
            std::memset(frame, e->frameFill, static_cast<std::size_t>(std::min(size, PLX_FRAME_BYTES)));
            return e->frameSize;
        };
        // Differences below the threshold are lost: what the peer shows is not the frame.
        fn.PLXDeltaFrame = [](const uint8_t* reference, const uint8_t* frame, int32_t count, int16_t threshold,
                              uint8_t* difference) -> int32_t {
            current()->thresholds.push_back(threshold);
            current()->deltaReferenceFirst.push_back(reference[0]);
            for (int32_t i = 0; i < count; ++i)
                difference[i] = std::abs(int(frame[i]) - int(reference[i])) >= threshold ? frame[i] : 0;
            return 0;
        };
        fn.PLXApplyDelta = [](const uint8_t* reference, const uint8_t* difference, int32_t count,
                              uint8_t* result) -> int32_t {
            for (int32_t i = 0; i < count; ++i) result[i] = difference[i] ? difference[i] : reference[i];
            return 0;
        };
        fn.PLXEncodeDeltaFrame = [](int32_t, const uint8_t*, int32_t* size, uint8_t* output) -> int32_t {
            return current()->encode(current()->encodeDelta, 'D', size, output);
        };
        fn.PLXEncodeFullFrame = [](int32_t, const uint8_t*, int32_t* size, uint8_t* output) -> int32_t {
            return current()->encode(current()->encodeFull, 'K', size, output);
        };
        fn.PLXCopyBuffer = [](const uint8_t* source, int32_t count, uint8_t* destination) -> int32_t {
            std::memcpy(destination, source, static_cast<std::size_t>(count));
            return 0;
        };
        fn.PLXLongtoString = [](const uint8_t* bytes, int32_t count, char* text) -> int32_t {
            std::memcpy(text, bytes, static_cast<std::size_t>(count));
            return 0;
        };
    }
    ~FakeVideoEngine() { current() = nullptr; }
    FakeVideoEngine(const FakeVideoEngine&) = delete;
    FakeVideoEngine& operator=(const FakeVideoEngine&) = delete;

    // A new frame: the number moves on and every byte becomes `fill`.
    void deliver(std::uint8_t fill) {
        frameNumber = (frameNumber + 1) % 4096;
        frameFill = fill;
    }

    static FakeVideoEngine*& current() {
        static FakeVideoEngine* engine = nullptr;
        return engine;
    }

private:
    int32_t encode(bool on, char mark, int32_t* size, uint8_t* output) const {
        if (!on) return 0;
        *size = encodedSize;
        if (encodedSize > 0 && encodedSize <= PLX_FRAME_BYTES) std::memset(output, mark, static_cast<std::size_t>(encodedSize));
        return 1;
    }
};

}  // namespace plx::test
