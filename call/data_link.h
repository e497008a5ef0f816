// The data connection of a call: the data sender, and the receivers of both data
// connections that join pieces into messages and hand them to their consumers.
//   socket (ipdPlx connection 1, ippClient) -> framer (platform/framer.h, pieces at the
//   marker) -> dataIn -> reassembly (Reassembler) -> classifier (PLXProcessData) -> sink:
//   video is drawn by the engine itself; audio and chat leave through the sinks that the
//   shell sets in app/application.cpp (AudioStream::receiveAudio, FrmChat::receive).
// Outgoing, media and chat hand whole messages to send(), which writes to the same socket.
// While the upgrade handshake is pending send() takes no media or chat; once privacy is
// agreed every message goes out sealed in an "ENV" envelope, and only envelopes come in.
#pragma once

#include "call/reassembly.h"
#include "core/call_extensions.h"
#include "core/connections.h"
#include "core/data_counters.h"
#include "core/engine_binding.h"
#include "core/ports.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace plx::privacy {
class Sealer;
class Opener;
struct SessionKeys;
enum class Cipher;
}  // namespace plx::privacy

namespace plx {

class DataLink : public QObject, public DataSender, public CallExtensions, public LinkQueue {
    Q_OBJECT
public:
    // Decompressed-audio side: the work area with the payload the classifier extracted.
    using AudioSink = std::function<void(const std::uint8_t* data, std::int32_t length)>;
    // Chat side: the whole message and 8 + its payload length.
    using ChatSink = std::function<void(std::string_view message, std::int32_t expectedLength)>;

    DataLink(Connections& net, MediaCounters& counters, CallIndicators& indicators,
             EngineBinding& engine, QObject* parent = nullptr);
    ~DataLink() override;

    // ipdPlx connection 1 first (this side answered), then ippClient (this side called).
    // A message is taken whole or not at all. Nothing while the handshake is pending or
    // after an envelope failed; sealed once privacy is agreed.
    std::int32_t send(std::string_view message) override;
    std::size_t queuedBytes() const override;
    std::uint64_t bytesWritten() const override { return written_; }
    std::uint64_t speechWritten() const override { return speechWritten_; }
    // A handshake message ("UPG", without terminator): always plain, even while pending.
    std::int32_t sendUpgrade(std::string_view message);

    void setAudioSink(AudioSink sink) { audioSink_ = std::move(sink); }
    void setChatSink(ChatSink sink) { chatSink_ = std::move(sink); }
    // A message of a code only two Parlix copies speak goes to its sink, payload only, and
    // only while the call has agreed the capability; otherwise it is dropped unseen.
    using ExtensionSink = std::function<void(std::string_view payload)>;
    void setExtensionSink(std::string_view code, std::uint32_t capability, ExtensionSink sink);

    // The handshake's own messages, payload only, whatever the phase.
    using UpgradeSink = std::function<void(std::string_view payload)>;
    void setUpgradeSink(UpgradeSink sink) { upgradeSink_ = std::move(sink); }
    // A plain message arrived while the handshake is pending: true lets it through (the
    // peer turned out plain), false drops it.
    using PlainWhilePending = std::function<bool()>;
    void setPlainWhilePending(PlainWhilePending f) { plainWhilePending_ = std::move(f); }
    // An envelope failed to open: from here on nothing goes out or comes in on this call.
    void setEnvelopeFailure(std::function<void()> f) { envelopeFailure_ = std::move(f); }
    // Privacy agreed: every message from now on is sealed and only envelopes are taken.
    void startSealing(const privacy::SessionKeys& keys, privacy::Cipher cipher);
    // The call ended: the keys are wiped.
    void stopSealing();
    bool sealing() const { return sealer_ != nullptr; }
    bool envelopeFailed() const { return failed_; }

    // What the upgrade handshake agreed for the current call.
    CallExtensionState& extensionState() { return extensions_; }
    const CallExtensionState& extensionState() const { return extensions_; }
    bool agreed(std::uint32_t capability) const override { return extensions_.has(capability); }
    UpgradePhase phase() const override { return extensions_.phase; }

    // One piece as the TCP layer delivers it, for the answering side's and the caller's
    // connection; connected to the controls' dataIn, callable directly by tests.
    void receiveAnswering(std::string_view piece, bool complete);
    void receiveCalling(std::string_view piece, bool complete);
    // A new data connection starts a new stream: what an old one left is dropped.
    void resetAnswering() {
        answering_.reset();
        extensions_.reset();
        stopSealing();
    }
    void resetCalling() {
        calling_.reset();
        extensions_.reset();
        stopSealing();
    }

    const Reassembler& answeringReceiver() const { return answering_; }
    const Reassembler& callingReceiver() const { return calling_; }
    // Kind and result length of the last classified message.
    std::int16_t lastKind() const { return lastKind_; }
    std::int32_t lastResultLength() const { return lastResultLength_; }

private:
    template <class Piece>
    void receive(Reassembler& r, const Piece& piece, bool complete);
    void dispatch(std::string_view message, std::int32_t expectedLength);
    // A message as it would arrive plain: extensions, then the classifier.
    void dispatchPlain(std::string_view message, std::int32_t expectedLength);
    void openEnvelope(std::string_view payload);
    std::int32_t sendMessage(std::string_view message);
    std::int32_t write(std::string_view message);
    bool writable() const;
    // True when the message had a code of an extension (delivered or dropped).
    bool dispatchExtension(std::string_view message, std::int32_t expectedLength);

    Connections& net_;
    MediaCounters& counters_;
    CallIndicators& indicators_;
    EngineBinding& engine_;
    Reassembler answering_, calling_;
    std::array<std::uint8_t, PLX_WORK_AREA> workArea_{};
    std::int16_t lastKind_ = 0;
    std::int32_t lastResultLength_ = 0;
    AudioSink audioSink_;
    ChatSink chatSink_;
    struct Extension {
        std::uint32_t capability = 0;
        ExtensionSink sink;
    };
    std::map<std::string, Extension, std::less<>> extensionSinks_;
    CallExtensionState extensions_;
    std::uint64_t written_ = 0;
    std::uint64_t speechWritten_ = 0;
    UpgradeSink upgradeSink_;
    PlainWhilePending plainWhilePending_;
    std::function<void()> envelopeFailure_;
    std::unique_ptr<privacy::Sealer> sealer_;
    std::unique_ptr<privacy::Opener> opener_;
    bool failed_ = false;
};

}  // namespace plx
