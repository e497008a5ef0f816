// The three zoom sizes of the incoming video picture.
#pragma once

namespace plx {

struct ZoomSize {
    const char* name;
    int displayWidth, displayHeight;  // pixels
    int windowWidth, windowHeight;    // twips, designed window size
};

inline constexpr ZoomSize kZoomNormal{"Normal", 160, 120, 2865, 3855};
// Keeps the narrow window while the picture doubles: only its middle is seen.
inline constexpr ZoomSize kZoomPortrait{"Portrait", 320, 240, 2865, 5670};
inline constexpr ZoomSize kZoomLarge{"Large", 320, 240, 5265, 5670};

// The picture of a zoom size in a call that carries the larger picture: twice the plain
// one, so Normal shows 320 x 240 and Large the whole 640 x 480.
struct PixelSize {
    int width, height;
};
inline constexpr PixelSize sharpSize(const ZoomSize& zoom) { return {zoom.displayWidth * 2, zoom.displayHeight * 2}; }

}  // namespace plx
