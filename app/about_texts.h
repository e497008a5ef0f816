// Fixed texts of the splash and About windows.
#pragma once

namespace plx::about {
inline constexpr const char* kTitleLine = "Parlix for Windows 95/NT";
inline constexpr const char* kSupportAddress = "support@parlix.example";
// Ends in a space so that an address can follow it directly.
inline constexpr const char* kSupportLine = "Technical support can be reached by sending E-Mail to ";
inline constexpr const char* kOwnershipLine = "Copyright \u00A9 The Parlix developers. All rights reserved.";
inline constexpr const char* kTradeMark = "Parlix\u2122 is a trade mark of the Parlix developers.";
inline constexpr const char* kGsmCredit =
    "GSM 06.10 speech compression: libgsm, Technische Universit\u00E4t Berlin.";
inline constexpr const char* kWebLine = "http://www.parlix.example/";
}  // namespace plx::about
