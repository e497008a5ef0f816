// Reading an SSDP search reply, and deciding whether a URL it names may be followed: only a
// URL on the very address that answered, so a host on the network cannot point us elsewhere.
#pragma once

#include <string>
#include <string_view>

namespace plx::tcp {

// The LOCATION header of a "HTTP/1.1 200" search reply, without blanks around it; "" when the
// reply is not a success or has no such header.
std::string ssdpLocation(std::string_view reply);

// Whether `url` is plainly "http://<host>[:<port>][/<path>]" with `host` exactly the dotted
// IPv4 text given: no user part, no other scheme, no name to resolve, no control characters.
bool urlOnHost(std::string_view url, std::string_view host);

}  // namespace plx::tcp
