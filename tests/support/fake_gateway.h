// A home router of the test's own, for the port mapper: answers SSDP searches with the
// description URL the test chooses, serves a minimal IGD description over HTTP, grants
// NAT-PMP mappings for the lifetime the test chooses, and records everything it was asked.
// Beside it, an HTTP recorder stands for a host that nobody should be made to ask.
// Bind them inside the namespace they belong to (the sockets stay there).
#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>
#include <QUdpSocket>

#include <map>
#include <memory>
#include <vector>

namespace plx::test {

// Answers every HTTP request on one address and port and records its request line
// ("GET /rootDesc.xml"): with the description for `descriptionPath`, else with a 500.
class HttpRecorder {
public:
    HttpRecorder(const QHostAddress& address, quint16 port, QString descriptionPath = {}, QByteArray description = {});
    bool listening() const { return server_.isListening(); }
    const QStringList& requests() const { return requests_; }
    // Connections taken, whether or not a whole request came.
    int connections() const { return connections_; }

private:
    QTcpServer server_;
    QString descriptionPath_;
    QByteArray description_;
    QStringList requests_;
    int connections_ = 0;
    std::map<const QObject*, QByteArray> pending_;  // what each connection sent so far
};

class FakeGateway {
public:
    struct Options {
        QHostAddress address;   // its own LAN address: SSDP replies and NAT-PMP come from here
        QString lanInterface;   // where it joins the SSDP group
        QString location;       // LOCATION of its search replies; empty: it does not answer them
        quint16 httpPort = 5000;
        QString urlBase;        // URLBase of its description; empty: none
        bool natPmp = false;
        quint32 grantSeconds = 3600;      // the most it grants whatever is asked
        QHostAddress outside{"10.99.0.1"};  // the outside address NAT-PMP tells
    };
    struct PmpRequest {
        qint64 atMs;       // since the gateway started
        int op;            // 0 address, 2 TCP mapping
        quint16 port;      // the private port of a mapping
        quint32 lifetime;  // asked for
    };

    explicit FakeGateway(Options options);
    // Whether every socket it needs is bound.
    bool ready() const;
    int searches() const { return searches_; }
    const HttpRecorder& http() const { return *http_; }
    const std::vector<PmpRequest>& pmpRequests() const { return pmp_; }
    // The TCP mapping requests for `port` with a lifetime above 0.
    std::vector<PmpRequest> mappings(quint16 port) const;

    static QByteArray description(const QString& urlBase);

private:
    void answerSearches();
    void answerPmp();

    Options o_;
    QElapsedTimer clock_;
    QUdpSocket ssdp_;
    QUdpSocket natPmp_;
    std::unique_ptr<HttpRecorder> http_;
    bool ssdpReady_ = false, pmpReady_ = true;
    int searches_ = 0;
    std::vector<PmpRequest> pmp_;
};

}  // namespace plx::test
