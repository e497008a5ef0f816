// Dead-link detection for call connections: a link that vanishes without a FIN (cable
// pulled, Wi-Fi gone) must end the call within seconds, not when the kernel gives up.
#pragma once

class QAbstractSocket;

namespace plx::tcp {

// Keep-alive probes after 5 s of silence, every 2 s, 3 of them; unacknowledged data or
// probes give up after 15 s. Together a silent or stuck link is reported closed well
// inside 30 s. Nothing is added to the byte stream.
inline constexpr int kKeepIdleSeconds = 5;
inline constexpr int kKeepIntervalSeconds = 2;
inline constexpr int kKeepProbes = 3;
inline constexpr int kUserTimeoutMs = 15000;

// Applies the settings above to an open socket; returns false if the kernel refused one.
bool applyDeadLinkTimeouts(QAbstractSocket& socket);

}  // namespace plx::tcp
