// The five connection objects of a running program and the own address they use.
#pragma once

#include "platform/tcp.h"
#include "wire/wire_format.h"

namespace plx {

inline constexpr std::uint16_t kControlPort = wire::kControlPort;
inline constexpr std::uint16_t kDataPort = wire::kDataPort;
inline constexpr std::uint16_t kDefaultDirectoryPort = wire::kDirectoryPort;

struct Connections {
    tcp::TcpServer ipdControl{tcp::kControlBuffer};  // incoming call control, port 2000
    tcp::TcpServer ipdPlx{tcp::kDataBuffer};          // incoming data, port 2001
    tcp::TcpClient ippControl{tcp::kControlBuffer};  // outgoing call control
    tcp::TcpClient ippClient{tcp::kDataBuffer};      // outgoing data; also the self look-up
    tcp::TcpClient ippServer{tcp::kDirectoryBuffer}; // directory server

    std::string localAddress;                         // own address from the self look-up
    std::string blockedPrefix = "203.0.113";          // no calls or log-ins from or to it
};

}  // namespace plx
