// Helpers shared by the TCP client and server controls; not part of the public API.
#pragma once

#include "platform/tcp.h"

#include <QAbstractSocket>
#include <QHostAddress>

namespace plx::tcp::detail {

// Dotted IPv4 form, also for IPv4-mapped IPv6 addresses; other addresses as Qt writes them.
std::string dotted(const QHostAddress& address);

// The stable error number for what a socket reports.
Error socketError(const QAbstractSocket& socket);

Error makeError(int number);

// Sets the kernel buffers of an open socket to the control's buffer size.
void applyBufferSize(QAbstractSocket& socket, std::size_t bufferSize);

// Unsent bytes of the socket's own buffer and of the system's send queue.
std::size_t queuedBytes(const QAbstractSocket& socket);

// Stops a socket we no longer listen to: an open one is closed gracefully so queued
// bytes still go out (bounded by a grace period), any other one is dropped at once.
void retire(QAbstractSocket* socket);

// Chooses the marker scan with 32-byte vectors (where the processor has them) or the
// narrower one, so tests can run both; returns whether the choice could be made.
bool useWideMarkerScan(bool on);

}  // namespace plx::tcp::detail
