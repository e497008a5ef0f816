// The larger picture between two real copies that agreed it in the upgrade handshake, with
// the moving test pattern as camera: the picture arrives
// at 640 x 480 and looks like the pattern, a link limited to 512 kbit/s still carries
// speech and pictures, and a plain peer of the test's own sees only the plain frames.
#include "e2e/net_rig.h"
#include "video_engine/test_pattern.h"

#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>

#include <cmath>
#include <cstdio>
#include <map>

namespace {

using plx::e2e::Copy;
using plx::e2e::CopySpec;
using plx::e2e::NetRig;
using plx::e2e::waitUntil;

const QString kA = "10.79.0.1";
const QString kB = "10.79.0.2";

// The best PSNR of a picture against the pattern at any point of its cycle.
double bestPsnrAgainstPattern(const QImage& shown) {
    const QImage rgb = shown.convertToFormat(QImage::Format_RGB888);
    std::vector<uint8_t> pattern(std::size_t(rgb.width()) * rgb.height() * 3);
    double best = 0;
    // The ball's path repeats after 136 frames at this size.
    for (uint32_t i = 0; i < 136; ++i) {
        plx::engine::renderTestPatternSized(i, rgb.width(), rgb.height(), pattern.data());
        double sum = 0;
        for (int y = 0; y < rgb.height(); ++y) {
            const uchar* line = rgb.constScanLine(y);
            const uint8_t* want = pattern.data() + std::size_t(y) * rgb.width() * 3;
            for (int x = 0; x < rgb.width() * 3; ++x) sum += double(line[x] - want[x]) * double(line[x] - want[x]);
        }
        const double mse = sum / double(pattern.size());
        best = std::max(best, mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse));
    }
    return best;
}

class SharpVideo : public NetRig {
protected:
    Copy sharpCopy(const QString& name, const QString& ns, const QString& user, const QString& location,
                   bool autoAccept, const QString& address, bool agree = true) {
        const CopySpec spec{.name = name, .ns = ns, .user = user, .location = location, .address = address,
                            .directory = "", .autoAccept = autoAccept};
        // A copy that offers nothing speaks only the plain protocol.
        return plx::e2e::startCopy(root.path(), spec, [agree](const Copy&, QProcessEnvironment& env) {
            if (!agree) env.insert("PLX_OFFER", "none");
        });
    }

    void startBoth() {
        a = sharpCopy("a", nsA, "Ann", "Boston", false, kA);
        b = sharpCopy("b", nsB, "Bob", "Paris", true, kB);
        for (const Copy* c : {&a, &b}) {
            ASSERT_TRUE(c->process->waitForStarted(5000));
            ASSERT_TRUE(waitUntil([&] { return c->drive("visible frmMain") == "1"; }, 20000, 100)) << c->name.toStdString();
        }
    }

    static QSize pictureOf(const Copy& c) {
        const QStringList wh = c.drive("picture frmMain/imgVidIn").split(' ');
        return wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
    }
    static QSize whereSize(const Copy& c, const QString& widget) {
        const QStringList r = c.drive("where " + widget).split(' ');
        return r.size() == 4 ? QSize(r[2].toInt(), r[3].toInt()) : QSize();
    }
    qint64 playedBytes(const Copy& c) const { return QFileInfo(c.playback()).size(); }
};

TEST_F(SharpVideo, ThePictureArrivesLargeAndLooksLikeThePattern) {
    makeNetwork(kA, kB, 24);
    if (IsSkipped() || HasFatalFailure()) return;
    startBoth();
    if (HasFatalFailure()) return;
    const QSize plainArea = whereSize(a, "frmMain/imgVidIn");
    const QSize plainSelf = whereSize(a, "frmSelf");
    ASSERT_TRUE(call(kB, 1));

    for (const Copy* c : {&a, &b}) {
        ASSERT_TRUE(waitUntil([&] { return pictureOf(*c) == QSize(640, 480); }, 20000, 100))
            << c->name.toStdString() << ": " << c->drive("picture frmMain/imgVidIn").toStdString();
        EXPECT_EQ(c->drive("visible frmMain/imgParlixLogo"), "0");
    }
    // After the first seconds the coder has settled: the picture is the pattern, closely.
    QTest::qWait(3000);
    for (const Copy* c : {&a, &b}) {
        const QString file = c->dir + "/shown.png";
        ASSERT_EQ(c->drive("savepicture frmMain/imgVidIn " + file), "");
        const QImage shown(file);
        ASSERT_EQ(shown.size(), QSize(640, 480));
        const double psnr = bestPsnrAgainstPattern(shown);
        std::printf("%s: picture %dx%d, PSNR against the pattern %.1f dB\n", qPrintable(c->name), shown.width(),
                    shown.height(), psnr);
        EXPECT_GE(psnr, 30.0) << c->name.toStdString();
    }
    // Pictures of both windows for people to look at, when asked for (at the scale that
    // QT_SCALE_FACTOR gives the copies).
    if (const QString shots = qEnvironmentVariable("PLX_SHARP_SCREENSHOTS"); !shots.isEmpty()) {
        const QString prefix = shots + "/x" + qEnvironmentVariable("QT_SCALE_FACTOR", "1") + "_sharp_";
        EXPECT_EQ(b.drive("grab frmMain " + prefix + "main.png"), "");
        EXPECT_EQ(b.drive("grab frmSelf " + prefix + "self_view.png"), "");
        ASSERT_EQ(b.drive("trigger frmMain/Menu_ViewZoomLarge"), "");
        QTest::qWait(1000);
        EXPECT_EQ(b.drive("grab frmMain " + prefix + "main_large.png"), "");
        ASSERT_EQ(b.drive("trigger frmMain/Menu_ViewZoomNormal"), "");
    }
    // The picture area and the Self View grew for the larger picture.
    const QSize sharpArea = whereSize(a, "frmMain/imgVidIn");
    EXPECT_GE(sharpArea.width(), 2 * plainArea.width()) << sharpArea.width() << " vs " << plainArea.width();
    EXPECT_GT(whereSize(a, "frmSelf").width(), plainSelf.width());
    EXPECT_EQ(a.drive("picture frmSelf/captureArea"), "640 480");

    // The Large zoom shows the whole picture at its own size.
    ASSERT_EQ(a.drive("trigger frmMain/Menu_ViewZoomLarge"), "");
    EXPECT_TRUE(waitUntil([&] { return whereSize(a, "frmMain/imgVidIn").width() >= 640; }, 5000, 100))
        << a.drive("where frmMain/imgVidIn").toStdString();

    // Hang up: the plain layout comes back.
    ASSERT_EQ(a.drive("trigger frmMain/Menu_ViewZoomNormal"), "");
    ASSERT_EQ(a.drive("trigger frmMain/Menu_FileHangup"), "");
    EXPECT_TRUE(a.logHas("Disconnected from " + kB, 1, 5000));
    EXPECT_TRUE(waitUntil([&] { return whereSize(a, "frmMain/imgVidIn") == plainArea; }, 5000, 100))
        << a.drive("where frmMain/imgVidIn").toStdString();
    EXPECT_EQ(whereSize(a, "frmSelf"), plainSelf);
}

TEST_F(SharpVideo, ALinkOf512KbitsKeepsSpeechAndPicturesFlowing) {
    makeNetwork(kA, kB, 24);
    if (IsSkipped() || HasFatalFailure()) return;
    // What reaches B beyond 64 kB a second is dropped, as a narrow line would do.
    ASSERT_TRUE(plx::e2e::run({"ip", "netns", "exec", nsB, "nft", "-f", "-"},
                              "table inet plxrate {\n"
                              "  chain in { type filter hook input priority 0;"
                              " iifname != \"lo\" limit rate over 64 kbytes/second burst 16 kbytes drop; }\n"
                              "}\n"));
    startBoth();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(call(kB, 1));
    ASSERT_TRUE(waitUntil([&] { return pictureOf(b).width() > 0; }, 20000, 100)) << "no picture reached Bob";

    // Ann talks; what Bob plays keeps growing while pictures keep arriving.
    ASSERT_EQ(a.drive("rightclick frmMain/i8Button"), "");
    ASSERT_TRUE(waitUntil([&] { return b.heardSpeech(); }, 20000, 100)) << "no speech reached Bob";
    QTest::qWait(5000);  // the rate settles
    for (int round = 0; round < 3; ++round) {
        const qint64 before = playedBytes(b);
        const QString file = b.dir + QString("/limited%1.png").arg(round);
        ASSERT_EQ(b.drive("savepicture frmMain/imgVidIn " + file), "");
        QTest::qWait(2000);
        EXPECT_GT(playedBytes(b), before + 8000) << "speech stalled in round " << round;
        const QString again = b.dir + QString("/limited%1b.png").arg(round);
        ASSERT_EQ(b.drive("savepicture frmMain/imgVidIn " + again), "");
        EXPECT_NE(QImage(file), QImage(again)) << "the picture froze in round " << round;
    }
    // A chat line gets through the same link.
    ASSERT_TRUE(a.say("through the narrow link"));
    EXPECT_TRUE(waitUntil([&] { return b.chat().contains("(you): through the narrow link"); }, 10000, 50))
        << b.chat().toStdString();
    ASSERT_EQ(a.drive("rightclick frmMain/i8Button"), "");
}

// The data messages of the peer's connection, by code, with the plain video sizes checked.
struct Seen {
    std::map<QByteArray, int> codes;
    int wrongRawSize = 0;
};

void readMessages(QByteArray& buffer, Seen& seen) {
    while (buffer.size() >= 8) {
        bool ok = false;
        const int length = buffer.mid(3, 5).toInt(&ok);
        if (!ok || buffer.size() < 8 + length + 3) return;
        const QByteArray code = buffer.left(3);
        ++seen.codes[code];
        if (code == "VID" && length != 57600) ++seen.wrongRawSize;
        buffer.remove(0, 8 + length + 3);
    }
}

TEST_F(SharpVideo, APlainPeerSeesOnlyThePlainFrames) {
    makeNetwork(kA, kB, 24);
    if (IsSkipped() || HasFatalFailure()) return;
    // Ann's copy can do the larger picture and offers it; the peer at B is the test, which
    // never answers the offer.
    a = sharpCopy("a", nsA, "Ann", "Boston", false, kA);
    ASSERT_TRUE(a.process->waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return a.drive("visible frmMain") == "1"; }, 20000, 100));

    ASSERT_TRUE(inside.enter(nsB));
    QTcpServer control, data;
    ASSERT_TRUE(control.listen(QHostAddress(kB), 2000));
    ASSERT_TRUE(data.listen(QHostAddress(kB), 2001));
    inside.leave();

    ASSERT_EQ(a.drive("trigger frmMain/Menu_FileCall"), "");
    ASSERT_EQ(a.drive("settext frmConnect/txtConnectID " + kB), "");
    ASSERT_EQ(a.drive("click frmConnect/cmdConnect"), "");
    ASSERT_TRUE(control.waitForNewConnection(20000));
    QTcpSocket* request = control.nextPendingConnection();
    QByteArray asked;
    ASSERT_TRUE(waitUntil([&] { request->waitForReadyRead(50); asked += request->readAll(); return asked.endsWith(";"); }, 10000));
    EXPECT_TRUE(asked.startsWith("RQC;Ann;Boston;")) << asked.constData();
    request->write("RRS;YES;");
    request->flush();
    ASSERT_TRUE(data.waitForNewConnection(15000));
    QTcpSocket* peer = data.nextPendingConnection();

    Seen seen;
    QByteArray buffer;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 8000) {
        peer->waitForReadyRead(100);
        buffer += peer->readAll();
        readMessages(buffer, seen);
    }
    for (const auto& [code, count] : seen.codes) std::printf("%s: %d\n", code.constData(), count);
    const int video = seen.codes["VID"] + seen.codes["KEN"] + seen.codes["DEN"];
    EXPECT_GT(video, 20) << "the plain frames flow";
    EXPECT_EQ(seen.wrongRawSize, 0);
    EXPECT_EQ(seen.codes.count("VP8"), 0u);
    EXPECT_EQ(seen.codes.count("VKR"), 0u);
    for (const auto& [code, count] : seen.codes)
        EXPECT_TRUE(code == "VID" || code == "KEN" || code == "DEN" || code == "TXT" || code == "AUD" || code == "UPG")
            << code.constData();
    peer->close();
    request->close();
}

}  // namespace
