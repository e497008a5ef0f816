// The five connection objects of a running program.
#pragma once

#include "platform/tcp.h"

namespace plx {

inline constexpr std::uint16_t kControlPort = 2000;
inline constexpr std::uint16_t kDataPort = kControlPort + 1;
inline constexpr std::uint16_t kDefaultDirectoryPort = 2010;

struct Connections {
    tcp::TcpServer ipdControl{tcp::kControlBuffer};  // incoming call control, port 2000
    tcp::TcpServer ipdPlx{tcp::kDataBuffer};          // incoming data, port 2001
    tcp::TcpClient ippControl{tcp::kControlBuffer};  // outgoing call control
    tcp::TcpClient ippClient{tcp::kDataBuffer};      // outgoing data; also the self look-up
    tcp::TcpClient ippServer{tcp::kDirectoryBuffer}; // directory server
};

}  // namespace plx
