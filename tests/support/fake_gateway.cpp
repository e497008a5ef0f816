#include "support/fake_gateway.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QtEndian>

namespace plx::test {

namespace {
constexpr quint16 kSsdpPort = 1900;
constexpr quint16 kNatPmpPort = 5351;
const QHostAddress kSsdpGroup("239.255.255.250");
}  // namespace

HttpRecorder::HttpRecorder(const QHostAddress& address, quint16 port, QString descriptionPath, QByteArray description)
    : descriptionPath_(std::move(descriptionPath)), description_(std::move(description)) {
    server_.listen(address, port);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
        while (QTcpSocket* s = server_.nextPendingConnection()) {
            ++connections_;
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                QByteArray& in = pending_[s];
                in += s->readAll();
                const qsizetype headEnd = in.indexOf("\r\n\r\n");
                if (headEnd < 0) return;
                qsizetype body = 0;
                for (const QByteArray& line : in.left(headEnd).split('\n'))
                    if (line.toLower().startsWith("content-length:")) body = line.mid(15).trimmed().toLongLong();
                if (in.size() < headEnd + 4 + body) return;
                const QList<QByteArray> request = in.left(in.indexOf("\r\n")).split(' ');
                const QString method = QString::fromLatin1(request.value(0)), path = QString::fromLatin1(request.value(1));
                requests_ << method + " " + path;
                in.clear();
                if (method == "GET" && path == descriptionPath_) {
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: " +
                             QByteArray::number(description_.size()) + "\r\n\r\n" + description_);
                } else {
                    s->write("HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
                }
                s->disconnectFromHost();
            });
            QObject::connect(s, &QObject::destroyed, &server_, [this, s] { pending_.erase(s); });
        }
    });
}

FakeGateway::FakeGateway(Options options) : o_(std::move(options)) {
    clock_.start();
    http_ = std::make_unique<HttpRecorder>(o_.address, o_.httpPort, "/rootDesc.xml", description(o_.urlBase));
    ssdpReady_ = ssdp_.bind(QHostAddress::AnyIPv4, kSsdpPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint) &&
                 ssdp_.joinMulticastGroup(kSsdpGroup, QNetworkInterface::interfaceFromName(o_.lanInterface));
    QObject::connect(&ssdp_, &QUdpSocket::readyRead, &ssdp_, [this] { answerSearches(); });
    if (o_.natPmp) {
        pmpReady_ = natPmp_.bind(o_.address, kNatPmpPort);
        QObject::connect(&natPmp_, &QUdpSocket::readyRead, &natPmp_, [this] { answerPmp(); });
    }
}

bool FakeGateway::ready() const { return ssdpReady_ && pmpReady_ && http_->listening(); }

std::vector<FakeGateway::PmpRequest> FakeGateway::mappings(quint16 port) const {
    std::vector<PmpRequest> out;
    for (const PmpRequest& r : pmp_)
        if (r.op == 2 && r.port == port && r.lifetime > 0) out.push_back(r);
    return out;
}

QByteArray FakeGateway::description(const QString& urlBase) {
    return "<?xml version=\"1.0\"?>\r\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">" +
           (urlBase.isEmpty() ? QByteArray() : "<URLBase>" + urlBase.toUtf8() + "</URLBase>") +
           "<device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>"
           "<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>"
           "<serviceList><service><serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1"
           "</serviceType><serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId>"
           "<controlURL>/ctl/CmnIfCfg</controlURL><eventSubURL>/evt/CmnIfCfg</eventSubURL>"
           "<SCPDURL>/WANCfg.xml</SCPDURL></service></serviceList>"
           "<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>"
           "<serviceList><service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
           "<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId><controlURL>/ctl/IPConn</controlURL>"
           "<eventSubURL>/evt/IPConn</eventSubURL><SCPDURL>/WANIPCn.xml</SCPDURL></service></serviceList>"
           "</device></deviceList></device></deviceList></device></root>\r\n";
}

void FakeGateway::answerSearches() {
    while (ssdp_.hasPendingDatagrams()) {
        const QNetworkDatagram d = ssdp_.receiveDatagram();
        if (!d.data().startsWith("M-SEARCH")) continue;
        ++searches_;
        if (o_.location.isEmpty()) continue;
        QByteArray st = "upnp:rootdevice";
        for (const QByteArray& line : d.data().split('\n'))
            if (line.toLower().startsWith("st:")) st = line.mid(3).trimmed();
        const QByteArray reply = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: " + st +
                                 "\r\nUSN: uuid:3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b::" + st +
                                 "\r\nEXT:\r\nSERVER: Linux UPnP/1.1 test/1.0\r\nLOCATION: " + o_.location.toUtf8() +
                                 "\r\n\r\n";
        ssdp_.writeDatagram(reply, d.senderAddress(), static_cast<quint16>(d.senderPort()));
    }
}

void FakeGateway::answerPmp() {
    while (natPmp_.hasPendingDatagrams()) {
        const QNetworkDatagram d = natPmp_.receiveDatagram();
        const QByteArray in = d.data();
        if (in.size() < 2 || in[0] != 0) continue;
        const int op = static_cast<unsigned char>(in[1]);
        QByteArray out(8, '\0');
        out[1] = static_cast<char>(128 + op);
        qToBigEndian<quint32>(static_cast<quint32>(clock_.elapsed() / 1000), out.data() + 4);
        if (op == 0) {
            pmp_.push_back({clock_.elapsed(), 0, 0, 0});
            out.resize(12);
            qToBigEndian<quint32>(o_.outside.toIPv4Address(), out.data() + 8);
        } else if ((op == 1 || op == 2) && in.size() >= 12) {
            const quint16 privatePort = qFromBigEndian<quint16>(in.constData() + 4);
            const quint32 asked = qFromBigEndian<quint32>(in.constData() + 8);
            pmp_.push_back({clock_.elapsed(), op, privatePort, asked});
            out.resize(16);
            qToBigEndian<quint16>(privatePort, out.data() + 8);
            qToBigEndian<quint16>(privatePort, out.data() + 10);
            qToBigEndian<quint32>(std::min(asked, o_.grantSeconds), out.data() + 12);
        } else {
            continue;
        }
        natPmp_.writeDatagram(out, d.senderAddress(), static_cast<quint16>(d.senderPort()));
    }
}

}  // namespace plx::test
