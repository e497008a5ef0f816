#include "app/network_start.h"

#include "platform/message_box.h"
#include "platform/own_address.h"
#include "wire/directory_protocol.h"
#include "wire/wire_format.h"

namespace plx {

namespace {
void report(Prompter& prompter, const std::string& text, const tcp::Error& error) {
    prompter.ask(text + std::to_string(error.number) + " " + error.description,
                 Prompter::Buttons::Ok, Prompter::Icon::Critical);
}
}  // namespace

std::string startNetwork(Connections& net, Prompter& prompter) {
    tcp::Error error;
    for (tcp::Error e : {net.ipdPlx.initialise(), net.ipdControl.initialise(), net.ippControl.initialise(),
                         net.ippClient.initialise(), net.ippServer.initialise()}) {
        if (e && !error) error = e;
    }
    if (error) report(prompter, "Failed to init TCP/IP Stack:", error);

    if (tcp::Error e = net.ipdControl.listen(kControlPort)) report(prompter, "Failed to start Listen Daemon 1: ", e);
    if (tcp::Error e = net.ipdPlx.listen(kDataPort)) report(prompter, "Failed to start Listen Daemon 2: ", e);

    std::string localAddress;
    const tcp::Error lookUp = net.ippClient.setRemoteHost(tcp::TcpClient::localHostName());
    if (!lookUp) localAddress = net.ippClient.remoteHost();
    // A loopback answer (the host name in /etc/hosts) or none (an IPv6-only host whose name
    // maps to 127.0.1.1): the address others reach us at. Only when there is none at all is
    // the failed look-up worth a message.
    localAddress = tcp::chooseOwnAddress(localAddress, tcp::defaultRouteInterface(), tcp::interfaceAddresses());
    if (lookUp && localAddress.empty()) report(prompter, "Could not look myself up ", lookUp);

    net.ippServer.setEomMarker(std::string(wire::kDirectoryTerminator));
    net.ippClient.setEomMarker(std::string(wire::kDataTerminator));
    return localAddress;
}

void stopNetwork(Connections& net) {
    net.ipdPlx.stopListening();
    net.ipdPlx.release();
    net.ipdControl.stopListening();
    net.ippClient.close();
    if (net.ipdControl.isConnected(1)) net.ipdControl.close(1);
    if (net.ipdPlx.isConnected(1)) net.ipdPlx.close(1);
    net.ippControl.close();
    net.ipdControl.release();
    net.ippControl.release();
    net.ippClient.release();
    net.ippServer.release();
}

}  // namespace plx
