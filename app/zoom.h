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

}  // namespace plx
