#include "call/data_link.h"

#include "privacy/envelope.h"
#include "wire/envelope_format.h"
#include "wire/upgrade_message.h"
#include "wire/wideband_frame.h"
#include "wire/wire_format.h"

namespace plx {

namespace {
// Counters are 32-bit and may run past their top in a long call: wrap, never overflow.
void addWrapping(std::int32_t& counter, std::size_t amount) {
    counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + static_cast<std::uint32_t>(amount));
}
}  // namespace

DataLink::DataLink(Connections& net, MediaCounters& counters, CallIndicators& indicators,
                   EngineBinding& engine, QObject* parent)
    : QObject(parent), net_(net), counters_(counters), indicators_(indicators), engine_(engine) {
    connect(&net_.ipdPlx, &tcp::TcpServer::dataIn, this, [this](int connection, const QByteArray& piece, bool complete) {
        // Only the call's connection carries data; admission lets no second one in.
        // The piece itself goes on, so the receiver can keep it without a copy.
        if (connection == 1) receive(answering_, piece, complete);
    });
    connect(&net_.ippClient, &tcp::TcpClient::dataIn, this, [this](const QByteArray& piece, bool complete) {
        receive(calling_, piece, complete);
    });
}

DataLink::~DataLink() = default;

namespace {
bool hasCode(std::string_view message, std::string_view code) {
    return message.size() >= wire::kHeaderLength && message.substr(0, wire::kCodeLength) == code;
}
}  // namespace

std::int32_t DataLink::send(std::string_view message) {
    const std::int32_t sent = sendMessage(message);
    if (sent > 0 && (hasCode(message, wire::kAudio) || hasCode(message, wire::kWideband))) ++speechWritten_;
    return sent;
}

std::int32_t DataLink::sendMessage(std::string_view message) {
    if (message.empty() || failed_) return 0;
    // Media and chat wait until the handshake agreed or gave up.
    if (extensions_.phase == UpgradePhase::Pending) return 0;
    if (!sealer_) return write(message);
    // An envelope sealed and then refused by a full socket would leave a gap in the counter,
    // which the peer must take for a dropped message: seal only what the socket will take.
    if (!writable()) return 0;
    std::string_view inner = message;
    if (inner.size() >= wire::kDataTerminator.size() &&
        inner.substr(inner.size() - wire::kDataTerminator.size()) == wire::kDataTerminator)
        inner.remove_suffix(wire::kDataTerminator.size());
    std::string sealed;
    if (inner.size() <= privacy::maxSealableMessage()) {
        sealed = sealer_->seal(inner);
    } else if (hasCode(inner, wire::kChat)) {
        // A chat line too long for one envelope goes out cut to what fits, as an over-long
        // line is cut to five digits on a plain call.
        const std::size_t payload = privacy::maxSealableMessage() - wire::kHeaderLength;
        std::string cut = wire::dataMessage(wire::kChat, inner.substr(wire::kHeaderLength, payload));
        cut.resize(cut.size() - wire::kDataTerminator.size());
        sealed = sealer_->seal(cut);
    }
    if (sealed.empty()) return 0;  // any other message too long for an envelope is refused
    sealed += wire::kDataTerminator;
    return write(sealed);
}

std::int32_t DataLink::sendUpgrade(std::string_view message) {
    if (failed_) return 0;
    return write(std::string(message) + std::string(wire::kDataTerminator));
}

void DataLink::startSealing(const privacy::SessionKeys& keys, privacy::Cipher cipher) {
    sealer_ = std::make_unique<privacy::Sealer>(keys.send, cipher);
    opener_ = std::make_unique<privacy::Opener>(keys.receive, cipher);
}

void DataLink::stopSealing() {
    sealer_.reset();
    opener_.reset();
    failed_ = false;
}

bool DataLink::writable() const {
    // The same test the connections' write makes before it takes a message.
    if (net_.ipdPlx.isConnected(1)) return net_.ipdPlx.unsentBytes(1) <= tcp::kDataBuffer;
    return net_.ippClient.isConnected() && net_.ippClient.unsentBytes() <= tcp::kDataBuffer;
}

std::int32_t DataLink::write(std::string_view message) {
    if (message.empty()) return 0;
    int sent = 0;
    if (net_.ipdPlx.isConnected(1))
        sent = net_.ipdPlx.write(1, message);
    else if (net_.ippClient.isConnected())
        sent = net_.ippClient.write(message);
    else
        return 0;
    if (sent > 0) {
        addWrapping(counters_.bytesSent, static_cast<std::size_t>(sent));
        written_ += static_cast<std::uint64_t>(sent);
    }
    return sent > 0 ? sent : 0;
}

std::size_t DataLink::queuedBytes() const {
    if (net_.ipdPlx.isConnected(1)) return net_.ipdPlx.queuedBytes(1);
    if (net_.ippClient.isConnected()) return net_.ippClient.queuedBytes();
    return 0;
}

void DataLink::receiveAnswering(std::string_view piece, bool complete) { receive(answering_, piece, complete); }
void DataLink::receiveCalling(std::string_view piece, bool complete) { receive(calling_, piece, complete); }

template <class Piece>
void DataLink::receive(Reassembler& r, const Piece& piece, bool complete) {
    addWrapping(counters_.bytesReceived, static_cast<std::size_t>(piece.size()));
    r.receive(piece, complete, [this](std::string_view message, std::int32_t expected) { dispatch(message, expected); });
}

void DataLink::setExtensionSink(std::string_view code, std::uint32_t capability, ExtensionSink sink) {
    extensionSinks_[std::string(code)] = Extension{capability, std::move(sink)};
}

bool DataLink::dispatchExtension(std::string_view message, std::int32_t expectedLength) {
    if (message.size() < PLX_HEADER_LENGTH || expectedLength < PLX_HEADER_LENGTH ||
        static_cast<std::size_t>(expectedLength) != message.size())
        return false;
    const auto found = extensionSinks_.find(message.substr(0, PLX_CODE_LENGTH));
    if (found == extensionSinks_.end()) return false;
    const std::string_view digits = message.substr(PLX_CODE_LENGTH, PLX_HEADER_LENGTH - PLX_CODE_LENGTH);
    std::int32_t length = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return true;
        length = length * 10 + (c - '0');
    }
    if (length != expectedLength - PLX_HEADER_LENGTH) return true;
    if (found->second.sink && extensions_.has(found->second.capability))
        found->second.sink(message.substr(PLX_HEADER_LENGTH));
    return true;
}

void DataLink::dispatch(std::string_view message, std::int32_t expectedLength) {
    if (failed_) return;
    const bool whole = expectedLength >= PLX_HEADER_LENGTH && static_cast<std::size_t>(expectedLength) == message.size();
    if (whole && hasCode(message, wire::kEnvelope)) {
        // Without agreed keys an envelope is an unknown code, as for a plain program.
        if (opener_) openEnvelope(message.substr(wire::kHeaderLength));
        return;
    }
    if (whole && hasCode(message, wire::kUpgrade) && upgradeSink_) {
        upgradeSink_(message.substr(wire::kHeaderLength));
        return;
    }
    // A private call takes only envelopes: a plain message is someone else's.
    if (opener_) return;
    if (extensions_.phase == UpgradePhase::Pending && !(plainWhilePending_ && plainWhilePending_())) return;
    dispatchPlain(message, expectedLength);
}

void DataLink::openEnvelope(std::string_view payload) {
    const std::optional<std::string> inner = opener_->open(payload);
    if (!inner) {
        // Nothing of it is shown, and nothing more is taken or sent on this call.
        failed_ = true;
        if (envelopeFailure_) envelopeFailure_();
        return;
    }
    dispatchPlain(*inner, static_cast<std::int32_t>(inner->size()));
}

void DataLink::dispatchPlain(std::string_view message, std::int32_t expectedLength) {
    if (dispatchExtension(message, expectedLength)) return;
    std::int16_t kind = PLX_KIND_NONE;
    const std::int32_t result = engine_->PLXProcessData(message.data(), expectedLength, workArea_.data(),
                                                        static_cast<std::int32_t>(workArea_.size()), &kind);
    lastKind_ = kind;
    lastResultLength_ = result;
    switch (kind) {
    case PLX_KIND_VIDEO:
        addWrapping(counters_.framesReceived, 1);
        indicators_.setLogoVisible(false);
        break;
    case PLX_KIND_AUDIO:
        // The work area is ours: never pass on more than it holds.
        if (audioSink_ && result > 0 && result <= static_cast<std::int32_t>(workArea_.size()))
            audioSink_(workArea_.data(), result);
        break;
    case PLX_KIND_CHAT:
        if (chatSink_) chatSink_(message, expectedLength);
        break;
    default:
        break;
    }
}

}  // namespace plx
