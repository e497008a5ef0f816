#pragma once

namespace plx {
// Shown after "Version " in the splash and About windows and sent in the directory log-in.
inline constexpr const char* kVersionLabel = "2.0";
}  // namespace plx
